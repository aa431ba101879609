import { refreshConnections } from './actions.js';
import { installWindowHandlers } from './handlers.js';

installWindowHandlers(window);

document.addEventListener('DOMContentLoaded', () => {
  refreshConnections().catch(() => {});
});
