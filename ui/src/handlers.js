import {
  exportConfig,
  removeConnection,
  selectConnection,
  showAddDialog,
  showEditDialog,
  startAll,
  startConnection,
  startFileTransfer,
  stopAll,
  stopConnection,
  toggleOnlineOnly,
  toggleTag,
  toggleTagAny,
  toggleUntagged,
} from './actions.js';
import { bulkAction } from './bulk.js';
import { askClose } from './close-question.js';
import { exportCsv, importConfig, importFromClient } from './list-files.js';
import { signOut } from './session.js';
import { showSettings } from './settings.js';

// The markup calls these by name from inline click attributes.
export function installWindowHandlers(target) {
  Object.assign(target, {
    __start: startConnection,
    __stop: stopConnection,
    __remove: removeConnection,
    __fileTransfer: startFileTransfer,
    __startAll: startAll,
    __stopAll: stopAll,
    __showAddModal: showAddDialog,
    __edit: showEditDialog,
    __exportConfig: exportConfig,
    __importConfig: importConfig,
    __exportCsv: exportCsv,
    __importFromClient: importFromClient,
    __select: selectConnection,
    __logout: signOut,
    __showSettings: showSettings,
    __toggleOnlineOnly: toggleOnlineOnly,
    __toggleTag: toggleTag,
    __toggleUntagged: toggleUntagged,
    __toggleTagAny: toggleTagAny,
    __bulk: bulkAction,
    __askClose: askClose,
  });
}
