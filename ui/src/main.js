import { loadStoredSignIn } from './account.js';
import { setSearchQuery, setSortOrder } from './actions.js';
import { installWindowHandlers } from './handlers.js';
import { watchKeyboard } from './keyboard.js';
import { watchListWindow } from './list-window.js';
import { installNoticeArea } from './notices.js';
import { watchPresses } from './one-press.js';
import { loadOnlineOnly } from './online.js';
import { watchPointer } from './pointer.js';
import { renderMainScreen } from './screen.js';
import { watchSearchBox } from './search-box.js';
import { startUp } from './session.js';
import { loadSortOrder } from './sort.js';
import { loadTagFilter } from './tags.js';

loadStoredSignIn();
loadOnlineOnly();
loadSortOrder();
loadTagFilter();
installWindowHandlers(window);
watchPointer();
watchPresses();
watchKeyboard();
watchListWindow(() => document.getElementById('app'));
watchSearchBox(document, { setQuery: setSearchQuery, redraw: renderMainScreen });
document.addEventListener('change', (event) => {
  if (event.target instanceof HTMLSelectElement && event.target.id === 'sort-order') {
    setSortOrder(event.target.value);
  }
});

// A Shift+click on a row selects rows, not their text.
document.addEventListener('mousedown', (event) => {
  if (event.shiftKey && event.target instanceof Element && event.target.closest('.pc-list .pc-item') !== null) {
    event.preventDefault();
  }
});

document.addEventListener('DOMContentLoaded', () => {
  installNoticeArea();
  startUp();
});
