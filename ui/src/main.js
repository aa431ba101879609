import { loadStoredSignIn } from './account.js';
import { installWindowHandlers } from './handlers.js';
import { watchPointer } from './pointer.js';
import { startUp } from './session.js';

loadStoredSignIn();
installWindowHandlers(window);
watchPointer();

document.addEventListener('DOMContentLoaded', startUp);
