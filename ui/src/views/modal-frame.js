// What the page's dialogs share: Tab keeps the focus inside one while it is open, and only a
// press and a release both on the dimmed area around it close it.

// Moves the focus round within the dialog, and into it from wherever it was.
export function keepTabInside(modal, event) {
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
export function closeOnDimmedArea(overlay, close) {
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
