// Whether a mouse button or finger is pressed on the page.
//
// A click needs its press and its release on the same element. Rebuilding the screen between
// the two replaces that element and swallows the click, so rebuilds wait for the release.

let pressed = false;
const afterRelease = [];

function release() {
  pressed = false;
  // One task later, so that the click that the release makes is dispatched first.
  for (const action of afterRelease.splice(0)) {
    setTimeout(action, 0);
  }
}

export function watchPointer() {
  document.addEventListener('pointerdown', () => (pressed = true), true);
  document.addEventListener('pointerup', release, true);
  document.addEventListener('pointercancel', release, true);
  // A button released outside the window may never report its release here.
  window.addEventListener('blur', release);
}

export function pointerIsPressed() {
  return pressed;
}

// Runs `action` once the press ends; repeated requests during one press run it once.
export function afterPointerRelease(action) {
  if (!afterRelease.includes(action)) {
    afterRelease.push(action);
  }
}
