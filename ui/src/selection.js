import { state } from './state.js';

// The PCs selected: `selectedId` is the one the keys move from and the card shows, and
// `selectedIds` every PC selected with it (it among them). Both are the page's, not the
// document's, so that a redraw or a window of rows scrolled away loses none; the set is
// replaced, never changed in place. `anchor` is where a Shift range starts.
let anchor = null;

export function selectOnly(id) {
  state.selectedId = id;
  state.selectedIds = id === null ? new Set() : new Set([id]);
  anchor = id;
}

export function toggleSelected(id) {
  const ids = new Set(state.selectedIds);
  if (ids.has(id)) {
    ids.delete(id);
    state.selectedId = state.selectedId === id ? (ids.size > 0 ? [...ids].at(-1) : null) : state.selectedId;
  } else {
    ids.add(id);
    state.selectedId = id;
  }
  state.selectedIds = ids;
  anchor = id;
}

// From the anchor to `id` in `shown` (the list as shown); `adding` keeps what was selected.
export function selectRange(id, shown, adding = false) {
  const from = shown.findIndex((connection) => connection.id === (anchor ?? state.selectedId));
  const to = shown.findIndex((connection) => connection.id === id);
  if (to < 0) {
    return;
  }
  if (from < 0) {
    selectOnly(id);
    return;
  }
  const ids = adding ? new Set(state.selectedIds) : new Set();
  const [low, high] = from <= to ? [from, to] : [to, from];
  for (let index = low; index <= high; index += 1) {
    ids.add(shown[index].id);
  }
  state.selectedIds = ids;
  state.selectedId = id;
}

export function selectAll(shown) {
  if (shown.length === 0) {
    return;
  }
  state.selectedIds = new Set(shown.map((connection) => connection.id));
  if (!state.selectedIds.has(state.selectedId)) {
    state.selectedId = shown[0].id;
  }
  anchor = state.selectedId;
}

export function isSelected(id) {
  return state.selectedIds.has(id);
}

// The selected PCs that the list holds, in the list's order; kept until either is replaced.
let lastSelected = { connections: null, ids: null, selected: [] };

export function selectedConnections() {
  const { connections, selectedIds: ids } = state;
  if (lastSelected.connections !== connections || lastSelected.ids !== ids) {
    const selected = ids.size === 0 ? [] : connections.filter((connection) => ids.has(connection.id));
    lastSelected = { connections, ids, selected };
  }
  return lastSelected.selected;
}

// After a new list: PCs that left it leave the selection.
export function keepSelectionIn(connections) {
  const ids = state.selectedIds;
  // One PC selected stays as it always did: the card shows nothing of one that left.
  if (ids.size <= 1) {
    return;
  }
  const held = new Set();
  for (const connection of connections) {
    if (ids.has(connection.id)) {
      held.add(connection.id);
    }
  }
  if (held.size !== ids.size) {
    state.selectedIds = held;
    if (!held.has(state.selectedId)) {
      state.selectedId = held.size > 0 ? [...held].at(-1) : null;
    }
  }
}
