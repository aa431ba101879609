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

// Positions into the list in one order, kept per order. Comparing is the costly part of a long
// list's sort (collation above all), and a health tick brings a new list of the same PCs with
// the same keys, so an order is used again while every position holds the same id and key.
const kept = new Map();

function sameKeys(was, connections, keyOf) {
  if (was.ids.length !== connections.length) {
    return false;
  }
  for (let index = 0; index < connections.length; index += 1) {
    const connection = connections[index];
    if (was.ids[index] !== connection.id || was.keys[index] !== keyOf(connection)) {
      return false;
    }
  }
  return true;
}

// Equal keys keep the list's order: Array.prototype.sort is stable. `sortKey` makes what is
// compared out of a key.
function positions(connections, order, keyOf, compare, sortKey = (key) => key) {
  const was = kept.get(order);
  if (was !== undefined && sameKeys(was, connections, keyOf)) {
    return was.positions;
  }
  const keys = connections.map(keyOf);
  const compared = keys.map(sortKey);
  const sorted = keys.map((_, index) => index);
  sorted.sort((a, b) => compare(compared[a], compared[b]));
  kept.set(order, { ids: connections.map((connection) => connection.id), keys, positions: sorted });
  return sorted;
}

// A name written decomposed on another system sorts as its composed form.
const nameKey = (connection) => connection.name;
const composed = (name) => String(name).normalize('NFC');
const byName = (connections) => positions(connections, 'name', nameKey, collator.compare, composed);

// The back end writes local times as "YYYY-MM-DD HH:MM:SS", which sort as text; a PC never
// connected goes last.
const lastConnectedKey = (connection) => (typeof connection.last_connected === 'string' ? connection.last_connected : '');
const newestFirst = (a, b) => (a === b ? 0 : a < b ? 1 : -1);

function sorted(connections, order) {
  if (order === 'name') {
    return byName(connections).map((index) => connections[index]);
  }
  if (order === 'status') {
    // Buckets over the name order: one pass, as each tick changes statuses.
    const buckets = [[], [], [], []];
    for (const index of byName(connections)) {
      const connection = connections[index];
      buckets[statusRank(connection.status)].push(connection);
    }
    return buckets.flat();
  }
  if (order === 'recent') {
    return positions(connections, 'recent', lastConnectedKey, newestFirst).map((index) => connections[index]);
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
