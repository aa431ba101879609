// A long list is drawn a window at a time: the rows in and near the visible part of the list,
// between two spacers that give the list the height of all its rows, so that its scroll bar
// stays true to the whole list. Parsing, styling and laying out thousands of rows at every
// keystroke and health tick costs several frames; a window costs a few dozen rows.
//
// Lists shorter than WINDOW_FROM rows are drawn whole: a few screens' worth, which a tag or a
// search narrowing the list to them draws in a few milliseconds.

export const WINDOW_FROM = 50;

// Every row has the same height (one line of name, one of RustDesk ID, the avatar beside
// them); this is its height under the style sheet until a drawn row has been measured.
const ROW_HEIGHT_GUESS = 57;

// Which rows the next draw puts into the document: [first, end) of the list, each row
// `rowHeight` high. The list's window module sets it before a draw and as the list scrolls.
const range = { first: 0, end: Infinity, rowHeight: ROW_HEIGHT_GUESS };

// What the last draw was given, so that scrolling can draw other rows of the same list.
let drawn = { records: [], itemMarkup: () => '' };

export function isWindowed(count) {
  return count >= WINDOW_FROM;
}

export function rowWindow() {
  return { ...range };
}

export function setRowWindow({ first, end, rowHeight = range.rowHeight }) {
  range.first = first;
  range.end = end;
  range.rowHeight = rowHeight;
}

export function drawnRecords() {
  return drawn.records;
}

function spacer(rows) {
  const height = Math.round(rows * range.rowHeight * 1000) / 1000;
  return `<div class="pc-list-spacer" style="height: ${height}px"></div>`;
}

// The rows of a non-empty list, `itemMarkup` drawing one record.
export function listRowsMarkup(records, itemMarkup) {
  drawn = { records, itemMarkup };
  return drawnRowsMarkup();
}

// The rows of the list last drawn, for the window as it is now.
export function drawnRowsMarkup() {
  const { records, itemMarkup } = drawn;
  const windowed = isWindowed(records.length);
  const first = windowed ? Math.max(0, Math.min(range.first, records.length)) : 0;
  const end = windowed ? Math.max(first, Math.min(range.end, records.length)) : records.length;
  let rows = '';
  for (let index = first; index < end; index += 1) {
    rows += itemMarkup(records[index]);
  }
  return windowed ? spacer(first) + rows + spacer(records.length - end) : rows;
}
