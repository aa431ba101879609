export function initials(name) {
  const letters = String(name)
    .split(/\s+/)
    .filter((piece) => piece !== '')
    .map((piece) => String.fromCodePoint(piece.codePointAt(0)))
    .join('');
  return Array.from(letters).slice(0, 2).join('').toUpperCase();
}

// Some editors save JSON with a byte-order mark, which the back end's decoder refuses.
export function stripByteOrderMark(text) {
  return text.startsWith('\uFEFF') ? text.slice(1) : text;
}
