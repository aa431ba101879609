export function initials(name) {
  let letters = '';
  let taken = 0;
  for (const [word] of String(name).matchAll(/\S+/g)) {
    letters += String.fromCodePoint(word.codePointAt(0));
    taken += 1;
    if (taken === 2) {
      break;
    }
  }
  return letters.toUpperCase();
}

// Some editors save JSON with a byte-order mark, which the back end's decoder refuses.
export function stripByteOrderMark(text) {
  return text.startsWith('\uFEFF') ? text.slice(1) : text;
}
