const graphemes = typeof Intl.Segmenter === 'function' ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;

// The first letter as the operator sees it: a syllable written as jamo on another system is
// composed first, and a letter with a mark that has no composed form keeps its mark.
function firstLetter(word) {
  const second = word.charCodeAt(1);
  // Nothing joins a following Latin letter or Hangul syllable to the first one.
  if (word.length === 1 || (second >= 0x20 && second < 0x300) || (second >= 0xac00 && second <= 0xd7a3)) {
    return word[0];
  }
  if (graphemes !== null) {
    return graphemes.segment(word)[Symbol.iterator]().next().value.segment;
  }
  return String.fromCodePoint(word.codePointAt(0));
}

export function initials(name) {
  let letters = '';
  let taken = 0;
  for (const [word] of String(name).normalize('NFC').matchAll(/\S+/g)) {
    letters += firstLetter(word);
    taken += 1;
    if (taken === 2) {
      break;
    }
  }
  return letters.toUpperCase();
}
