import { loadStoredSignIn } from './account.js';
import { setSearchQuery } from './actions.js';
import { installWindowHandlers } from './handlers.js';
import { watchListWindow } from './list-window.js';
import { loadOnlineOnly } from './online.js';
import { watchPointer } from './pointer.js';
import { renderMainScreen } from './screen.js';
import { watchSearchBox } from './search-box.js';
import { startUp } from './session.js';

loadStoredSignIn();
loadOnlineOnly();
installWindowHandlers(window);
watchPointer();
watchListWindow(() => document.getElementById('app'));
watchSearchBox(document, { setQuery: setSearchQuery, redraw: renderMainScreen });

document.addEventListener('DOMContentLoaded', startUp);
