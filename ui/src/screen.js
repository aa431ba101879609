import { isSignedIn } from './account.js';
import { keptPart, noteKeptParts } from './kept-parts.js';
import { planListWindow, settleListWindow } from './list-window.js';
import { drawMarkup } from './morph.js';
import { afterPointerRelease, pointerIsPressed } from './pointer.js';
import { filteredConnections } from './search.js';
import { state } from './state.js';
import { mainScreenMarkup } from './views/main-screen.js';

// What the last redraw's list came from. When only the PCs' online states have changed since,
// a list that the filter narrows changes without the operator, so it keeps its scroll. A new
// search shows the top of its answer; clearing it brings the selected PC back into view.
let listSource = { connections: null, query: null, onlineOnly: null, sortOrder: null };

function listChange() {
  const { connections, onlineOnly, sortOrder } = state;
  const query = state.searchQuery.trim();
  const before = listSource;
  listSource = { connections, query, onlineOnly, sortOrder };
  const sameQuery = before.query === query;
  return {
    statesOnly:
      before.connections === connections && sameQuery && before.onlineOnly === onlineOnly && before.sortOrder === sortOrder,
    newSearch: before.query !== null && !sameQuery && query !== '',
  };
}

// Redraws come from the operator and from the health timer alike. The morph leaves whatever
// did not change as it was, so the lists' scroll offsets, the focus, a selection in text that
// stayed the same and the search box with a syllable being composed in it outlive a redraw. A
// long PC list draws only the rows near its view.
export function renderMainScreen() {
  // An answer that arrives after signing out leaves the sign-in screen in place.
  if (!isSignedIn()) {
    return;
  }
  // A press may start a click or a drag that selects text; both want the screen as it was.
  if (pointerIsPressed()) {
    afterPointerRelease(renderMainScreen);
    return;
  }
  const app = document.getElementById('app');
  const plan = planListWindow(app, filteredConnections(), state.selectedId, listChange());
  drawMarkup(app, mainScreenMarkup({ keepPart: keptPart }));
  noteKeptParts();
  settleListWindow(app, plan);
}
