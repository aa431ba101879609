// The search box, watched from the document: redraws keep the box, and a sign-in draws a new
// one, so no listener is tied to one box. Listening in the capture phase sees the composition
// events whether or not they bubble.
//
// A Korean syllable is built by the input method over several keystrokes. While a composition
// is under way the query stays what it was before it and the screen goes on redrawing (the
// morph leaves the box and its composition alone); each composition's end searches for the
// box's text. An engine may end a composition by taking the focus away without telling its
// end, so leaving the box ends it too.

const BOX_ID = 'search-input';

let composingBox = null;

export function searchIsComposing() {
  return composingBox !== null && composingBox.isConnected;
}

function focusAtEnd(box) {
  box.focus();
  const end = box.value.length;
  box.setSelectionRange(end, end);
}

// `setQuery` takes the box's text; `redraw` draws the screen for it, and waits while a pointer
// is pressed. A keystroke's redraw puts the caret at the end.
export function watchSearchBox(root, { setQuery, redraw }) {
  const boxOf = (event) => (event.target instanceof HTMLInputElement && event.target.id === BOX_ID ? event.target : null);

  const listen = (type, handler) => root.addEventListener(type, handler, true);

  const endComposition = (box) => {
    if (composingBox === box) {
      composingBox = null;
    }
    setQuery(box.value);
    // Korean input methods often end one syllable's composition and start the next one's
    // within the same keystroke; one redraw a task later serves both.
    setTimeout(() => {
      if (box.isConnected) {
        redraw();
      }
    }, 0);
  };

  listen('compositionstart', (event) => {
    const box = boxOf(event);
    if (box) {
      composingBox = box;
    }
  });
  listen('compositionend', (event) => {
    const box = boxOf(event);
    if (box) {
      endComposition(box);
    }
  });
  listen('focusout', (event) => {
    const box = boxOf(event);
    if (box && composingBox === box) {
      endComposition(box);
    }
  });
  listen('input', (event) => {
    const box = boxOf(event);
    if (!box || event.isComposing || composingBox === box) {
      return;
    }
    setQuery(box.value);
    // Some engines send the composition's last input after it has ended, when a click may
    // already have taken the focus; the redraw then waits for the click's release.
    const typedHere = document.activeElement === box;
    redraw();
    if (typedHere && box.isConnected) {
      focusAtEnd(box);
    }
  });
}
