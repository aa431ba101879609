import { logout } from './account.js';
import {
  exportConfig,
  importConfig,
  removeConnection,
  startAll,
  startConnection,
  startFileTransfer,
  stopAll,
  stopConnection,
} from './actions.js';
import { selectConnection } from './screen.js';
import { showAddModal } from './views/add-dialog.js';

// The markup calls these by name from inline click attributes.
export function installWindowHandlers(target) {
  Object.assign(target, {
    __start: startConnection,
    __stop: stopConnection,
    __remove: removeConnection,
    __fileTransfer: startFileTransfer,
    __startAll: startAll,
    __stopAll: stopAll,
    __showAddModal: showAddModal,
    __exportConfig: exportConfig,
    __importConfig: importConfig,
    __select: selectConnection,
    __logout: logout,
  });
}
