import { isSignedIn } from './account.js';
import { afterPointerRelease, pointerIsPressed } from './pointer.js';
import { searchIsComposing, wireSearchBox } from './search-box.js';
import { state } from './state.js';
import { mainScreenMarkup } from './views/main-screen.js';

// The search box is replaced by every rebuild; one that had the focus keeps it and its caret,
// so that a rebuild from the health timer does not cut the operator's typing off.
function searchBoxFocus() {
  const box = document.activeElement;
  if (box?.id !== 'search-input') {
    return null;
  }
  return { start: box.selectionStart, end: box.selectionEnd, direction: box.selectionDirection };
}

function restoreSearchBoxFocus(focus) {
  const box = document.getElementById('search-input');
  if (focus === null || box === null) {
    return;
  }
  box.focus();
  const end = box.value.length;
  box.setSelectionRange(Math.min(focus.start ?? end, end), Math.min(focus.end ?? end, end), focus.direction);
}

export function renderMainScreen() {
  // An answer that arrives after signing out leaves the sign-in screen in place.
  if (!isSignedIn()) {
    return;
  }
  // Rebuilding now would break the syllable being composed; the composition's end rebuilds.
  if (searchIsComposing()) {
    return;
  }
  if (pointerIsPressed()) {
    afterPointerRelease(renderMainScreen);
    return;
  }
  const focus = searchBoxFocus();
  document.getElementById('app').innerHTML = mainScreenMarkup();
  wireSearchBox(document.getElementById('search-input'), {
    setQuery: (query) => {
      state.searchQuery = query;
    },
    rebuild: renderMainScreen,
  });
  restoreSearchBoxFocus(focus);
}

export function selectConnection(id) {
  state.selectedId = id;
  renderMainScreen();
}
