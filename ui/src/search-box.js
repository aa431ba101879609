// Wires the search box that each rebuild of the main screen creates.
//
// A Korean syllable is built by the input method over several keystrokes. Rebuilding the
// screen replaces the box and would cut the syllable off, so while a composition is under way
// the query follows the box but the screen waits; the composition's end brings the rebuild.
// Korean input methods often end one syllable's composition and start the next one's within
// the same keystroke, so that rebuild waits for a task and is dropped when a new composition
// has begun by then.

let composingBox = null;
let pointerIsDown = false;
let pointerWatched = false;

function watchPointer() {
  if (pointerWatched) {
    return;
  }
  pointerWatched = true;
  document.addEventListener('pointerdown', () => (pointerIsDown = true), true);
  document.addEventListener('pointerup', () => (pointerIsDown = false), true);
  document.addEventListener('pointercancel', () => (pointerIsDown = false), true);
}

export function searchIsComposing() {
  return composingBox !== null && composingBox.isConnected;
}

function focusAtEnd(box) {
  box.focus();
  const end = box.value.length;
  box.setSelectionRange(end, end);
}

export function wireSearchBox(box, { setQuery, rebuild }) {
  watchPointer();
  const rebuildAndRefocus = () => {
    rebuild();
    const fresh = document.getElementById('search-input');
    if (fresh) {
      focusAtEnd(fresh);
    }
  };
  const stillCurrent = () => box.isConnected && !searchIsComposing();

  // A click elsewhere ends the composition in the middle of the press; rebuilding before the
  // release would replace the element under the pointer and swallow the click.
  const rebuildAfterComposition = () => {
    if (!stillCurrent()) {
      return;
    }
    if (document.activeElement === box) {
      rebuildAndRefocus();
    } else if (pointerIsDown) {
      document.addEventListener(
        'pointerup',
        () => setTimeout(() => stillCurrent() && rebuild(), 0),
        { once: true, capture: true },
      );
    } else {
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
    setTimeout(rebuildAfterComposition, 0);
  });
  box.addEventListener('input', (event) => {
    setQuery(box.value);
    if (event.isComposing || composingBox === box) {
      return;
    }
    // Some engines send the composition's last input after it has ended, when the box may
    // already have lost the focus to a click.
    if (document.activeElement !== box) {
      setTimeout(rebuildAfterComposition, 0);
      return;
    }
    rebuildAndRefocus();
  });
}
