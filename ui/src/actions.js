import { callCommand } from './bridge.js';
import { fetchConnections } from './connection-list.js';
import { noticesBetween, showNotices } from './notices.js';
import {
  holdOnlineStates,
  onlineAnswerOver,
  onlineRevisionHeld,
  onlineStatesDiffer,
  rememberOnlineOnly,
} from './online.js';
import { renderMainScreen } from './screen.js';
import { state } from './state.js';
import { noteRemoval, pushConnections } from './sync.js';
import { filteredConnections } from './search.js';
import { keepSelectionIn, selectAll, selectOnly, selectRange, toggleSelected } from './selection.js';
import { isSortOrder, rememberSortOrder } from './sort.js';
import { NO_FILTER, rememberTagFilter, tagsAmong, tagsInUse, withTagToggled } from './tags.js';
import { openAddDialog } from './views/add-dialog.js';
import { openConfirmDialog } from './views/confirm-dialog.js';
import { drawnRecords, rowWindow } from './views/pc-list-window.js';

// Each action runs its steps in order; a rejected command ends the action there, and the
// rejection goes on to the caller.

// `command`: one of the list's commands, whose answer brings the list up to date.
export async function refreshConnections(command = 'get_connections') {
  const connections = await fetchConnections(command);
  const before = state.connections;
  state.connections = connections;
  keepSelectionIn(connections);
  renderMainScreen();
  showNotices(noticesBetween(before, connections));
}

export async function addConnection(name, rustdeskId, password, autoConnect, tags = []) {
  const args = {
    name,
    rustdeskId,
    password: password === '' || password == null ? null : password,
    autoConnect: Boolean(autoConnect),
  };
  if (tags.length > 0) {
    args.tags = tags;
  }
  const added = await callCommand('add_connection', args);
  selectOnly(added.id);
  await refreshConnections();
  await pushConnections();
}

// `password` null keeps the saved one; `clearPassword` drops it.
export async function updateConnection(id, { name, rustdeskId, password, clearPassword, autoConnect, tags }) {
  const args = { id, name, rustdeskId, autoConnect: Boolean(autoConnect) };
  if (Array.isArray(tags)) {
    args.tags = tags;
  }
  if (clearPassword) {
    args.clearPassword = true;
  } else if (password !== '' && password != null) {
    args.password = password;
  }
  const updated = await callCommand('update_connection', args);
  selectOnly(updated?.id ?? id);
  await refreshConnections();
  await pushConnections();
}

const blanksRemoved = (text) => String(text).replace(/\s+/g, '');

// The name of another PC in the list with this RustDesk ID, blanks aside, or null.
function holderOf(rustdeskId, exceptId) {
  const wanted = blanksRemoved(rustdeskId);
  const holder = state.connections.find(
    (connection) => connection.id !== exceptId && blanksRemoved(connection.rustdesk_id) === wanted,
  );
  return holder ? holder.name : null;
}

// Opens the add dialog, or brings the focus back to the one already open. A failed add keeps
// the dialog open with what was typed.
export function showAddDialog() {
  openAddDialog({
    onSubmit: ({ name, rustdeskId, password, autoConnect, tags }) =>
      addConnection(name, rustdeskId, password, autoConnect, tags),
    holderOf: (rustdeskId) => holderOf(rustdeskId, null),
    suggestions: tagNames(),
  });
}

// The add dialog again, filled in with the PC's fields but its password.
export function showEditDialog(id) {
  const record = state.connections.find((connection) => connection.id === id);
  if (!record) {
    return;
  }
  openAddDialog({
    record,
    // Tags as they were are left out, so that the back end keeps them as they are.
    onSubmit: (fields) =>
      updateConnection(id, sameTags(fields.tags, record.tags ?? []) ? { ...fields, tags: undefined } : fields),
    holderOf: (rustdeskId) => holderOf(rustdeskId, id),
    suggestions: tagNames(),
  });
}

const sameTags = (a, b) => a.length === b.length && a.every((tag, index) => tag === b[index]);

// The tags in use, or those of some PCs, in name order.
export function tagNames(connections = null) {
  return (connections === null ? tagsInUse(state.connections) : tagsAmong(connections)).map(({ tag }) => tag);
}

// A row's click: alone it selects that PC; with Ctrl or Cmd it adds it or takes it out; with
// Shift it selects the rows from the last one clicked, in the list as shown.
export function selectConnection(id, event = null) {
  if (event?.shiftKey) {
    selectRange(id, filteredConnections(), event.ctrlKey || event.metaKey);
  } else if (event?.ctrlKey || event?.metaKey) {
    toggleSelected(id);
  } else {
    selectOnly(id);
  }
  renderMainScreen();
}

// Shift with the list's keys: the rows from where the range started to `id`.
export function extendSelection(id) {
  selectRange(id, filteredConnections());
  renderMainScreen();
}

export function selectAllShown() {
  selectAll(filteredConnections());
  renderMainScreen();
}

function setTagFilter(filter) {
  state.tagFilter = filter;
  rememberTagFilter();
  renderMainScreen();
}

export function toggleTag(key) {
  setTagFilter(withTagToggled(state.tagFilter, key));
}

export function toggleUntagged() {
  setTagFilter(Object.freeze({ ...state.tagFilter, untagged: !state.tagFilter.untagged }));
}

export function toggleTagAny() {
  setTagFilter(Object.freeze({ ...state.tagFilter, any: !state.tagFilter.any }));
}

export function clearTagFilter() {
  setTagFilter(NO_FILTER);
}

export function setSearchQuery(query) {
  state.searchQuery = query;
}

export function setSortOrder(order) {
  if (!isSortOrder(order) || order === state.sortOrder) {
    return;
  }
  state.sortOrder = order;
  rememberSortOrder();
  renderMainScreen();
}

export function toggleOnlineOnly() {
  state.onlineOnly = !state.onlineOnly;
  rememberOnlineOnly();
  renderMainScreen();
}

// The PCs the operator sees: the rows drawn and the one selected. Of a long list, the back
// end asks about these first.
function shownIds() {
  const { first, end } = rowWindow();
  const ids = drawnRecords()
    .slice(first, end)
    .map((connection) => connection.id);
  if (state.selectedId !== null && !ids.includes(state.selectedId)) {
    ids.push(state.selectedId);
  }
  return ids;
}

// Asks which PCs answer; a refusal tells nothing of any of them and is no failure of the
// operator's, so it never reaches the caller. `current` says whether the answer is still
// wanted once it comes. An answer that shows every PC as before redraws nothing.
export async function refreshOnlineStates(current = () => true) {
  const since = onlineRevisionHeld();
  const before = state.onlineStates;
  let answer;
  try {
    answer = await callCommand('get_online_states', { ids: shownIds(), since });
  } catch {
    answer = {};
  }
  if (!current()) {
    return;
  }
  const { states, revision, changes } = onlineAnswerOver(answer, before, since);
  // Changes name the PCs that changed; another answer is compared PC by PC.
  const differs =
    changes !== null ? changes.length > 0 : onlineStatesDiffer(state.connections, state.onlineStates, states);
  if (!differs) {
    holdOnlineStates(state.onlineStates, revision);
    return;
  }
  state.onlineStates = states;
  holdOnlineStates(states, revision);
  renderMainScreen();
}

async function removeAsked(id) {
  await callCommand('remove_connection', { id });
  if (state.selectedId === id) {
    selectOnly(null);
  }
  await refreshConnections();
  noteRemoval();
  await pushConnections();
}

export async function removeConnection(id) {
  const record = state.connections.find((connection) => connection.id === id);
  const name = record ? `'${record.name}'` : '이 PC';
  if (!window.confirm(`${name}을(를) 목록에서 삭제하시겠습니까?`)) {
    return;
  }
  await removeAsked(id);
}

// The Delete key's question, asked in a dialog of the page's own.
export function askToRemove(id) {
  const record = state.connections.find((connection) => connection.id === id);
  if (!record) {
    return;
  }
  openConfirmDialog({
    text: `${record.name}을(를) 삭제할까요?`,
    confirmLabel: '삭제',
    onConfirm: () => removeAsked(id).catch(() => {}),
  });
}

// One press, one action: while a start, stop or transfer is on its way, the same action (or,
// for one PC, its start and stop alike) asked again is dropped, so that neither a double press
// nor a button that turned from 연결 into 연결 해제 under the second press does it twice.
const underWay = new Set();

function once(key, action) {
  if (underWay.has(key)) {
    return Promise.resolve();
  }
  underWay.add(key);
  return Promise.resolve()
    .then(action)
    .finally(() => underWay.delete(key));
}

export function startConnection(id) {
  return once(`session ${id}`, async () => {
    await callCommand('start_connection', { id });
    await refreshConnections();
  });
}

export function stopConnection(id) {
  return once(`session ${id}`, async () => {
    await callCommand('stop_connection', { id });
    await refreshConnections();
  });
}

// What the list's Enter does: what the card's first button does.
export function toggleConnection(id) {
  const record = state.connections.find((connection) => connection.id === id);
  if (!record) {
    return Promise.resolve();
  }
  return record.status === 'Connected' ? stopConnection(id) : startConnection(id);
}

export function startFileTransfer(id) {
  return once(`transfer ${id}`, async () => {
    try {
      await callCommand('start_file_transfer', { id });
    } catch (error) {
      window.alert(`파일 전송 실행 실패: ${error}`);
    }
  });
}

export function startAll() {
  return once('all', async () => {
    await refreshConnections('start_all');
  });
}

export function stopAll() {
  return once('all', async () => {
    await refreshConnections('stop_all');
  });
}

export async function checkHealth() {
  await refreshConnections('check_health');
}

// The whole list, or with `ids` those PCs, as our JSON file.
export async function exportConfig(ids = null) {
  const text = await callCommand('save_config', ids === null ? {} : { ids });
  const address = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
  const anchor = document.createElement('a');
  anchor.href = address;
  anchor.download = 'halvorin-config.json';
  anchor.click();
  URL.revokeObjectURL(address);
}
