import { loadStoredSignIn } from './account.js';
import { installWindowHandlers } from './handlers.js';
import { startUp } from './session.js';

loadStoredSignIn();
installWindowHandlers(window);

document.addEventListener('DOMContentLoaded', startUp);
