// Wires the search box that each rebuild of the main screen creates.
//
// A Korean syllable is built by the input method over several keystrokes. Rebuilding the
// screen replaces the box and would cut the syllable off, so while a composition is under way
// the query follows the box but the screen waits; the composition's end brings the rebuild.
// Korean input methods often end one syllable's composition and start the next one's within
// the same keystroke, so that rebuild waits for a task and is dropped when a new composition
// has begun by then.

let composingBox = null;

export function searchIsComposing() {
  return composingBox !== null && composingBox.isConnected;
}

function focusAtEnd(box) {
  box.focus();
  const end = box.value.length;
  box.setSelectionRange(end, end);
}

// `rebuild` keeps the box's focus and caret across the rebuild, and waits while a pointer is
// pressed; a keystroke's rebuild puts the caret at the end.
export function wireSearchBox(box, { setQuery, rebuild }) {
  const rebuildIfCurrent = () => {
    if (box.isConnected && !searchIsComposing()) {
      rebuild();
    }
  };

  box.addEventListener('compositionstart', () => {
    composingBox = box;
  });
  box.addEventListener('compositionend', () => {
    if (composingBox === box) {
      composingBox = null;
    }
    setQuery(box.value);
    setTimeout(rebuildIfCurrent, 0);
  });
  box.addEventListener('input', (event) => {
    setQuery(box.value);
    if (event.isComposing || composingBox === box) {
      return;
    }
    // Some engines send the composition's last input after it has ended, when a click may
    // already have taken the focus; the rebuild then waits for the click's release.
    const typedHere = document.activeElement === box;
    rebuild();
    const fresh = document.getElementById('search-input');
    if (typedHere && fresh) {
      focusAtEnd(fresh);
    }
  });
}
