// What the detail area does to every PC selected at once. Each runs once however often it is
// pressed while it is on its way; a failure for one PC leaves the others to go on and shows
// in a notice.
import { exportConfig, refreshConnections, tagNames } from './actions.js';
import { callCommand } from './bridge.js';
import { showNotices } from './notices.js';
import { selectedConnections, selectOnly } from './selection.js';
import { state } from './state.js';
import { noteRemoval, pushConnections } from './sync.js';
import { openConfirmDialog } from './views/confirm-dialog.js';
import { openTagDialog } from './views/tag-dialog.js';

// Starting more PCs than this at once opens as many client windows; it asks first.
export const ASK_TO_CONNECT_OVER = 10;

let underWay = false;

function once(action) {
  if (underWay) {
    return Promise.resolve();
  }
  underWay = true;
  return Promise.resolve()
    .then(action)
    .finally(() => {
      underWay = false;
    });
}

const idsOf = (connections) => connections.map((connection) => connection.id);

// One command per PC, one after the other; the PCs it failed for are told by name.
async function eachOf(connections, command) {
  const failures = [];
  for (const connection of connections) {
    try {
      await callCommand(command, { id: connection.id });
    } catch (error) {
      failures.push(`${connection.name}: ${error}`);
    }
  }
  return failures;
}

async function finish(failures, { push = false, removed = false } = {}) {
  await refreshConnections();
  if (removed) {
    noteRemoval();
  }
  if (push) {
    await pushConnections();
  }
  if (failures.length > 0) {
    showNotices(failures);
  }
}

function connectSelected() {
  const waiting = selectedConnections().filter((connection) => connection.status !== 'Connected');
  if (waiting.length === 0) {
    return;
  }
  const go = () => once(async () => finish(await eachOf(waiting, 'start_connection'))).catch(() => {});
  if (waiting.length > ASK_TO_CONNECT_OVER) {
    openConfirmDialog({ text: `PC ${waiting.length}대에 연결할까요?`, confirmLabel: '연결', onConfirm: go });
    return;
  }
  go();
}

function disconnectSelected() {
  const running = selectedConnections().filter((connection) => connection.status !== 'Disconnected');
  if (running.length > 0) {
    once(async () => finish(await eachOf(running, 'stop_connection'))).catch(() => {});
  }
}

function changeTags(removing) {
  const selected = selectedConnections();
  const suggestions = removing ? tagNames(selected) : tagNames();
  openTagDialog({
    removing,
    count: selected.length,
    suggestions,
    onSubmit: async (tags) => {
      await callCommand(removing ? 'remove_tags' : 'add_tags', { ids: idsOf(selected), tags });
      await refreshConnections();
      await pushConnections();
    },
  });
}

function removeSelected() {
  const selected = selectedConnections();
  openConfirmDialog({
    text: `PC ${selected.length}대를 삭제할까요?`,
    confirmLabel: '삭제',
    onConfirm: () =>
      once(async () => {
        const failures = await eachOf(selected, 'remove_connection');
        selectOnly(null);
        await finish(failures, { push: true, removed: true });
      }).catch(() => {}),
  });
}

const ACTIONS = {
  connect: connectSelected,
  disconnect: disconnectSelected,
  addTags: () => changeTags(false),
  removeTags: () => changeTags(true),
  export: () => exportConfig(idsOf(selectedConnections())).catch((error) => showNotices([String(error)])),
  remove: removeSelected,
};

export function bulkAction(name) {
  if (state.selectedIds.size > 1 && Object.prototype.hasOwnProperty.call(ACTIONS, name)) {
    ACTIONS[name]();
  }
}
