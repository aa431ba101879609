// What the page's dialogs share: Tab keeps the focus inside one while it is open, Escape and
// only a press and a release both on the dimmed area around it close it, and the focus goes
// back where it was.

// Opens `markup` (one element) over the page. It lives outside the mount element, so redraws
// of the screen leave it and what was typed into it alone. `focusFirst(part)` puts the focus
// in it 50 ms after it opens; `onEnter(event)` gets each Enter pressed inside it, but the
// repeats of a held one, which would click a focused button again and again; `onClose()`
// runs once when it closes. Returns { part, contains, focus, close }.
export function openModal(markup, { focusFirst, onEnter = () => {}, onClose = () => {} }) {
  const opener = document.activeElement;
  const overlay = document.createElement('div');
  overlay.className = 'modal-overlay';
  overlay.innerHTML = markup;
  const modal = overlay.firstElementChild;
  const part = (id) => overlay.querySelector(`#${id}`);
  let open = true;

  const close = () => {
    if (!open) {
      return;
    }
    open = false;
    document.removeEventListener('keydown', onKey, true);
    const hadFocus = overlay.contains(document.activeElement);
    overlay.remove();
    onClose();
    if (hadFocus && opener instanceof HTMLElement && opener !== document.body && opener.isConnected) {
      opener.focus();
    }
  };

  const onKey = (event) => {
    if (event.key === 'Tab') {
      keepTabInside(modal, event);
      return;
    }
    // Keys that end a Korean syllable's composition belong to the input method.
    if (event.isComposing) {
      return;
    }
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
      return;
    }
    if (event.key !== 'Enter' || !overlay.contains(event.target)) {
      return;
    }
    if (event.repeat) {
      event.preventDefault();
      return;
    }
    onEnter(event);
  };

  closeOnDimmedArea(overlay, close);
  document.addEventListener('keydown', onKey, true);
  document.body.append(overlay);
  const focus = () => focusFirst(part);
  setTimeout(() => {
    if (overlay.isConnected) {
      focus();
    }
  }, 50);
  return { part, contains: (element) => overlay.contains(element), focus, close };
}

// Moves the focus round within the dialog, and into it from wherever it was.
function keepTabInside(modal, event) {
  const stops = [...modal.querySelectorAll('input, button')].filter((element) => !element.disabled);
  if (stops.length === 0) {
    event.preventDefault();
    return;
  }
  const [first, last] = [stops[0], stops[stops.length - 1]];
  const focused = document.activeElement;
  const inside = modal.contains(focused);
  if (event.shiftKey && (!inside || focused === first)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (!inside || focused === last)) {
    event.preventDefault();
    first.focus();
  }
}

// A press in a field released on the dimmed area, as when the typed text is selected with the
// mouse, clicks the dimmed area too, and so does the reverse; only a press and a release both
// on it close the dialog. The second click of a double click that opened the dialog lands on
// the dimmed area as well.
function closeOnDimmedArea(overlay, close) {
  let pressedOnOverlay = false;
  let releasedOnOverlay = false;
  overlay.addEventListener('mousedown', (event) => {
    pressedOnOverlay = event.target === overlay;
  });
  overlay.addEventListener('mouseup', (event) => {
    releasedOnOverlay = event.target === overlay;
  });
  overlay.addEventListener('click', (event) => {
    if (event.target === overlay && pressedOnOverlay && releasedOnOverlay && event.detail <= 1) {
      close();
    }
  });
}
