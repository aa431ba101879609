// Parts of the screen that a redraw gives as they were drawn last: a row of the list or the
// tag panel whose markup did not change is sent to the morph as a stand-in of its id alone, so
// that it is neither parsed nor compared again (morph.js). A part stands in only for the
// element that was drawn from that same markup and is still in the document.
import { escapeHtml } from './escape.js';

const drawnFrom = new WeakMap();
let drawnNow = [];

export const KEPT = 'data-kept';

export function keptPart(id, markup) {
  const element = document.getElementById(id);
  if (element !== null && drawnFrom.get(element) === markup) {
    return `<div id="${escapeHtml(id)}" ${KEPT}></div>`;
  }
  drawnNow.push(id, markup);
  return markup;
}

// After the morph that drew the parts given whole since the last call.
export function noteKeptParts() {
  for (let index = 0; index < drawnNow.length; index += 2) {
    const element = document.getElementById(drawnNow[index]);
    if (element !== null) {
      drawnFrom.set(element, drawnNow[index + 1]);
    }
  }
  drawnNow = [];
}
