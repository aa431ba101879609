import { state } from './state.js';
import { isErrorStatus } from './status.js';

// The orders the sort menu offers, in the menu's order; `added` is the back end's own, the
// order in which PCs joined the list.
export const SORT_ORDERS = [
  { value: 'added', label: '추가순' },
  { value: 'name', label: '이름순' },
  { value: 'status', label: '상태순' },
  { value: 'recent', label: '최근 연결순' },
];

const SORT_KEY = 'halvorin_sort';

export function isSortOrder(value) {
  return SORT_ORDERS.some((order) => order.value === value);
}

export function loadSortOrder() {
  const stored = localStorage.getItem(SORT_KEY);
  state.sortOrder = isSortOrder(stored) ? stored : 'added';
}

export function rememberSortOrder() {
  if (state.sortOrder === 'added') {
    localStorage.removeItem(SORT_KEY);
  } else {
    localStorage.setItem(SORT_KEY, state.sortOrder);
  }
}

const collator = new Intl.Collator('ko', { numeric: true });

// Connected first, then the PCs on their way, those in trouble, and the rest.
function statusRank(status) {
  if (status === 'Connected') {
    return 0;
  }
  if (status === 'Connecting' || status === 'Reconnecting') {
    return 1;
  }
  return isErrorStatus(status) ? 2 : 3;
}

// Positions into the list in name order. Collation is the costly part of a long list's sort,
// and a health tick brings a new list of the same PCs under the same names, so the order is
// kept and used again while every position holds the same id and name.
let byName = { ids: [], names: [], order: [] };

function sameNames(connections) {
  const { ids, names } = byName;
  if (ids.length !== connections.length) {
    return false;
  }
  for (let index = 0; index < connections.length; index += 1) {
    const { id, name } = connections[index];
    if (ids[index] !== id || names[index] !== name) {
      return false;
    }
  }
  return true;
}

function nameOrder(connections) {
  if (!sameNames(connections)) {
    const names = connections.map((connection) => String(connection.name).normalize('NFC'));
    const order = names.map((_, index) => index);
    // Equal names keep the list's order; Array.prototype.sort is stable.
    order.sort((a, b) => collator.compare(names[a], names[b]));
    byName = { ids: connections.map((connection) => connection.id), names: connections.map((c) => c.name), order };
  }
  return byName.order;
}

// The back end writes local times as "YYYY-MM-DD HH:MM:SS", which sort as text; a PC never
// connected goes last.
function lastConnectedKey(connection) {
  return typeof connection.last_connected === 'string' ? connection.last_connected : '';
}

function sorted(connections, order) {
  if (order === 'name') {
    return nameOrder(connections).map((index) => connections[index]);
  }
  if (order === 'status') {
    // Buckets over the name order: one pass, as each tick changes statuses.
    const buckets = [[], [], [], []];
    for (const index of nameOrder(connections)) {
      const connection = connections[index];
      buckets[statusRank(connection.status)].push(connection);
    }
    return buckets.flat();
  }
  if (order === 'recent') {
    const keys = connections.map(lastConnectedKey);
    const positions = keys.map((_, index) => index);
    positions.sort((a, b) => (keys[a] === keys[b] ? 0 : keys[a] < keys[b] ? 1 : -1));
    return positions.map((index) => connections[index]);
  }
  return connections;
}

// Lists are replaced, never changed in place, so the last answer holds until the list or the
// order is replaced; a keystroke sorts nothing.
let last = { connections: null, order: null, result: null };

export function sortedConnections() {
  const { connections, sortOrder } = state;
  if (last.connections !== connections || last.order !== sortOrder) {
    last = { connections, order: sortOrder, result: sorted(connections, sortOrder) };
  }
  return last.result;
}
