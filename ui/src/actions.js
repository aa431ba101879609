import { callCommand } from './bridge.js';
import { onlineStatesDiffer, onlineStatesFrom, rememberOnlineOnly } from './online.js';
import { renderMainScreen } from './screen.js';
import { state } from './state.js';
import { pushConnections } from './sync.js';
import { stripByteOrderMark } from './text.js';
import { openAddDialog } from './views/add-dialog.js';
import { drawnRecords, rowWindow } from './views/pc-list-window.js';

// Each action runs its steps in order; a rejected command ends the action there, and the
// rejection goes on to the caller.

export async function refreshConnections() {
  const connections = await callCommand('get_connections');
  state.connections = connections;
  renderMainScreen();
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

// Opens the add dialog, or brings the focus back to the one already open. A failed add keeps
// the dialog open with what was typed.
export function showAddDialog() {
  openAddDialog({
    onSubmit: ({ name, rustdeskId, password, autoConnect }) => addConnection(name, rustdeskId, password, autoConnect),
  });
}

export function selectConnection(id) {
  state.selectedId = id;
  renderMainScreen();
}

export function setSearchQuery(query) {
  state.searchQuery = query;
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

export async function removeConnection(id) {
  const record = state.connections.find((connection) => connection.id === id);
  const name = record ? `'${record.name}'` : '이 PC';
  if (!window.confirm(`${name}을(를) 목록에서 삭제하시겠습니까?`)) {
    return;
  }
  await callCommand('remove_connection', { id });
  if (state.selectedId === id) {
    state.selectedId = null;
  }
  await refreshConnections();
  await pushConnections();
}

export async function startConnection(id) {
  await callCommand('start_connection', { id });
  await refreshConnections();
}

export async function stopConnection(id) {
  await callCommand('stop_connection', { id });
  await refreshConnections();
}

export async function startFileTransfer(id) {
  try {
    await callCommand('start_file_transfer', { id });
  } catch (error) {
    window.alert(`파일 전송 실행 실패: ${error}`);
  }
}

export async function startAll() {
  await callCommand('start_all');
  await refreshConnections();
}

export async function stopAll() {
  await callCommand('stop_all');
  await refreshConnections();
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

export async function loadConfigText(text) {
  await callCommand('load_config', { json: text });
  await refreshConnections();
}

export function importConfig() {
  return new Promise((resolve, reject) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = '.json';
    input.addEventListener('change', () => {
      const file = input.files && input.files[0];
      if (!file) {
        resolve();
        return;
      }
      file
        .text()
        .then((text) => loadConfigText(stripByteOrderMark(text)))
        .then(resolve, reject);
    });
    input.addEventListener('cancel', () => resolve());
    input.click();
  });
}
