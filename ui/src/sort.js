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

// One order of the list, kept per order. Comparing is the costly part of a long list's sort
// (collation above all), and a health tick brings a new list of the same PCs with the same
// keys, so an order is used again while each of its places finds the same id and key at the
// same place of the new list: one pass that checks and copies together.
const kept = new Map();

function reused(was, connections, keyOf) {
  const { positions, ids, keys, records } = was;
  if (positions.length !== connections.length) {
    return null;
  }
  const result = new Array(positions.length);
  for (let place = 0; place < positions.length; place += 1) {
    const connection = connections[positions[place]];
    // The list keeps the records of the PCs that did not change.
    if (connection !== records[place] && (connection.id !== ids[place] || keyOf(connection) !== keys[place])) {
      return null;
    }
    result[place] = connection;
  }
  return result;
}

// `connections` in one order; equal keys keep the list's order, as Array.prototype.sort is
// stable. `sortKey` makes what is compared out of a key.
function inOrder(connections, order, keyOf, compare, sortKey = (key) => key) {
  const was = kept.get(order);
  const again = was === undefined ? null : reused(was, connections, keyOf);
  if (again !== null) {
    was.records = again;
    return again;
  }
  const keys = connections.map(keyOf);
  const compared = keys.map(sortKey);
  const positions = keys.map((_, index) => index);
  positions.sort((a, b) => compare(compared[a], compared[b]));
  const result = positions.map((index) => connections[index]);
  kept.set(order, {
    positions,
    ids: result.map((connection) => connection.id),
    keys: positions.map((index) => keys[index]),
    records: result,
  });
  return result;
}

// A name written decomposed on another system sorts as its composed form.
const nameKey = (connection) => connection.name;
const composed = (name) => String(name).normalize('NFC');
const byName = (connections) => inOrder(connections, 'name', nameKey, collator.compare, composed);

// The back end writes local times as "YYYY-MM-DD HH:MM:SS", which sort as text; a PC never
// connected goes last.
const lastConnectedKey = (connection) => (typeof connection.last_connected === 'string' ? connection.last_connected : '');
const newestFirst = (a, b) => (a === b ? 0 : a < b ? 1 : -1);

function sorted(connections, order) {
  if (order === 'name') {
    return byName(connections);
  }
  if (order === 'status') {
    // Buckets over the name order: one pass, as each tick changes statuses.
    const buckets = [[], [], [], []];
    for (const connection of byName(connections)) {
      buckets[statusRank(connection.status)].push(connection);
    }
    return buckets.flat();
  }
  if (order === 'recent') {
    return inOrder(connections, 'recent', lastConnectedKey, newestFirst);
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
