import { isSignedIn } from './account.js';
import { planListWindow, settleListWindow } from './list-window.js';
import { drawMarkup } from './morph.js';
import { afterPointerRelease, pointerIsPressed } from './pointer.js';
import { searchIsComposing } from './search-box.js';
import { filteredConnections } from './search.js';
import { state } from './state.js';
import { mainScreenMarkup } from './views/main-screen.js';

// What the last redraw's list came from. When only the PCs' online states have changed since,
// a list that the filter narrows changes without the operator, so it keeps its scroll.
let listSource = { connections: null, query: null, onlineOnly: null };

function statesOnlyMoved() {
  const { connections, searchQuery: query, onlineOnly } = state;
  const same = listSource.connections === connections && listSource.query === query && listSource.onlineOnly === onlineOnly;
  listSource = { connections, query, onlineOnly };
  return same;
}

// Redraws come from the operator and from the health timer alike. The morph leaves whatever
// did not change as it was, so the lists' scroll offsets, the focus and a selection in text
// that stayed the same outlive a redraw. A long PC list draws only the rows near its view.
export function renderMainScreen() {
  // An answer that arrives after signing out leaves the sign-in screen in place.
  if (!isSignedIn()) {
    return;
  }
  // Redrawing now could break the syllable being composed; the composition's end redraws.
  if (searchIsComposing()) {
    return;
  }
  // A press may start a click or a drag that selects text; both want the screen as it was.
  if (pointerIsPressed()) {
    afterPointerRelease(renderMainScreen);
    return;
  }
  const app = document.getElementById('app');
  const plan = planListWindow(app, filteredConnections(), state.selectedId, { statesOnly: statesOnlyMoved() });
  drawMarkup(app, mainScreenMarkup());
  settleListWindow(app, plan);
}
