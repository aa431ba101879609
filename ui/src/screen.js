import { searchIsComposing, wireSearchBox } from './search-box.js';
import { state } from './state.js';
import { mainScreenMarkup } from './views/main-screen.js';

export function renderMainScreen() {
  // Rebuilding now would break the syllable being composed; the composition's end rebuilds.
  if (searchIsComposing()) {
    return;
  }
  document.getElementById('app').innerHTML = mainScreenMarkup();
  wireSearchBox(document.getElementById('search-input'), {
    setQuery: (query) => {
      state.searchQuery = query;
    },
    rebuild: renderMainScreen,
  });
}

export function selectConnection(id) {
  state.selectedId = id;
  renderMainScreen();
}
