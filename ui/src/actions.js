import { callCommand } from './bridge.js';
import { noticesBetween, showNotices } from './notices.js';
import { onlineStatesDiffer, onlineStatesFrom, rememberOnlineOnly } from './online.js';
import { renderMainScreen } from './screen.js';
import { state } from './state.js';
import { noteRemoval, pushConnections } from './sync.js';
import { isSortOrder, rememberSortOrder } from './sort.js';
import { openAddDialog } from './views/add-dialog.js';
import { openConfirmDialog } from './views/confirm-dialog.js';
import { drawnRecords, rowWindow } from './views/pc-list-window.js';

// Each action runs its steps in order; a rejected command ends the action there, and the
// rejection goes on to the caller.

export async function refreshConnections() {
  const connections = await callCommand('get_connections');
  const before = state.connections;
  state.connections = connections;
  renderMainScreen();
  showNotices(noticesBetween(before, connections));
}

export async function addConnection(name, rustdeskId, password, autoConnect) {
  const added = await callCommand('add_connection', {
    name,
    rustdeskId,
    password: password === '' || password == null ? null : password,
    autoConnect: Boolean(autoConnect),
  });
  state.selectedId = added.id;
  await refreshConnections();
  await pushConnections();
}

// `password` null keeps the saved one; `clearPassword` drops it.
export async function updateConnection(id, { name, rustdeskId, password, clearPassword, autoConnect }) {
  const args = { id, name, rustdeskId, autoConnect: Boolean(autoConnect) };
  if (clearPassword) {
    args.clearPassword = true;
  } else if (password !== '' && password != null) {
    args.password = password;
  }
  const updated = await callCommand('update_connection', args);
  state.selectedId = updated?.id ?? id;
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
    onSubmit: ({ name, rustdeskId, password, autoConnect }) => addConnection(name, rustdeskId, password, autoConnect),
    holderOf: (rustdeskId) => holderOf(rustdeskId, null),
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
    onSubmit: (fields) => updateConnection(id, fields),
    holderOf: (rustdeskId) => holderOf(rustdeskId, id),
  });
}

export function selectConnection(id) {
  state.selectedId = id;
  renderMainScreen();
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
  let answer;
  try {
    answer = await callCommand('get_online_states', { ids: shownIds() });
  } catch {
    answer = {};
  }
  if (!current()) {
    return;
  }
  const states = onlineStatesFrom(answer);
  if (!onlineStatesDiffer(state.connections, state.onlineStates, states)) {
    return;
  }
  state.onlineStates = states;
  renderMainScreen();
}

async function removeAsked(id) {
  await callCommand('remove_connection', { id });
  if (state.selectedId === id) {
    state.selectedId = null;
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
    await callCommand('start_all');
    await refreshConnections();
  });
}

export function stopAll() {
  return once('all', async () => {
    await callCommand('stop_all');
    await refreshConnections();
  });
}

export async function checkHealth() {
  await callCommand('check_health');
  await refreshConnections();
}

export async function exportConfig() {
  const text = await callCommand('save_config');
  const address = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
  const anchor = document.createElement('a');
  anchor.href = address;
  anchor.download = 'halvorin-config.json';
  anchor.click();
  URL.revokeObjectURL(address);
}
