// Keeps the window of drawn rows (views/pc-list-window.js) over the visible part of the PC
// list: chosen before each redraw of the screen, moved as the operator scrolls or the window
// changes size, always within the same task as the scroll so that no frame shows an empty
// stretch. It also brings the selected PC into view when it is newly selected or the list
// itself has changed (an add, an import, a search, the online filter); a health tick, which
// changes statuses only, and a change of online states that the filter shows leave the scroll
// where the operator put it.
import { noteKeptParts } from './kept-parts.js';
import { drawPart } from './morph.js';
import { drawnRecords, drawnRowsMarkup, isWindowed, rowWindow, setRowWindow } from './views/pc-list-window.js';

// Rows drawn beyond each edge of the visible part, about a screen's worth; the window moves
// once fewer than SLACK of them are left on the side the list scrolls to. Each new row costs
// the real window about 0.2 ms to parse, style and lay out, so a window that moves by a few
// rows at a time costs less than one that moves seldom by many.
const OVERSCAN = 8;
const SLACK = 3;

const LIST = '.pc-list';
const SPACER = 'pc-list-spacer';

// What the last draw showed: the list element, its records and the selected PC.
const last = { list: null, records: [], selectedId: undefined };

// Where `selectedId` stands in `records` (-1: nowhere), and whether `records` holds the same
// PCs in the same order as `before`, statuses aside: one pass, as a tick brings a new list of
// thousands.
function compare(before, records, selectedId) {
  let selectedIndex = -1;
  let samePcs = before === records || before.length === records.length;
  const checkIds = samePcs && before !== records;
  let looking = selectedId != null;
  for (let index = 0; index < records.length && (looking || (checkIds && samePcs)); index += 1) {
    const { id } = records[index];
    if (looking && id === selectedId) {
      selectedIndex = index;
      looking = false;
    }
    if (checkIds && samePcs && before[index].id !== id) {
      samePcs = false;
    }
  }
  return { selectedIndex, samePcs };
}

function paddingTop(list) {
  return list === null ? 0 : parseFloat(getComputedStyle(list).paddingTop) || 0;
}

// Rows [first, end) that cover the list's view when it is scrolled to `scrollTop`.
function rowsAround(scrollTop, viewHeight, count, rowHeight, padding) {
  const top = scrollTop - padding;
  const first = Math.max(0, Math.min(count, Math.floor(top / rowHeight)));
  const end = Math.max(first, Math.min(count, Math.ceil((top + viewHeight) / rowHeight)));
  return {
    first: Math.max(0, first - OVERSCAN),
    end: Math.min(count, end + OVERSCAN),
    visibleFirst: first,
    visibleEnd: end,
  };
}

// The smallest scroll that shows a row at `rowTop` whole.
function revealing(scrollTop, viewHeight, rowTop, rowHeight) {
  if (rowTop < scrollTop) {
    return rowTop;
  }
  if (rowTop + rowHeight > scrollTop + viewHeight) {
    return rowTop + rowHeight - viewHeight;
  }
  return scrollTop;
}

// Before a redraw of `app` showing `records` with `selectedId` selected: chooses the rows to
// draw and the scroll that the list will have. `statesOnly`: the list differs from the last one
// only by the PCs' online states; `newSearch`: the search changed, and an answer that shows
// other PCs than before shows from its top. Gives what settleListWindow needs afterwards.
export function planListWindow(app, records, selectedId, { statesOnly = false, newSearch = false } = {}) {
  const list = app.querySelector(LIST);
  const { selectedIndex, samePcs } = compare(last.records, records, selectedId);
  const toTop = newSearch && !samePcs;
  const reveal =
    !toTop &&
    selectedIndex >= 0 &&
    (list === null || list !== last.list || selectedId !== last.selectedId || (!samePcs && !statesOnly));
  last.selectedId = selectedId;
  last.records = records;
  if (!isWindowed(records.length)) {
    setRowWindow({ first: 0, end: records.length });
    return { reveal, scrollTop: toTop ? 0 : null };
  }
  const { rowHeight } = rowWindow();
  const padding = paddingTop(list);
  // A list not drawn yet is at most as high as the window.
  const viewHeight = list === null ? document.documentElement.clientHeight : list.clientHeight;
  const height = 2 * padding + records.length * rowHeight;
  let scrollTop = toTop ? 0 : Math.min(list === null ? 0 : list.scrollTop, Math.max(0, height - viewHeight));
  if (reveal) {
    scrollTop = revealing(scrollTop, viewHeight, padding + selectedIndex * rowHeight, rowHeight);
  }
  const { first, end } = rowsAround(scrollTop, viewHeight, records.length, rowHeight, padding);
  setRowWindow({ first, end });
  return { reveal, scrollTop };
}

// Scrolls the list so that the selected row shows whole.
function revealSelected(list) {
  const row = list.querySelector('.pc-item.active');
  if (row === null) {
    return;
  }
  const view = list.getBoundingClientRect();
  const top = view.top + list.clientTop;
  const box = row.getBoundingClientRect();
  const scrollTop = revealing(list.scrollTop, list.clientHeight, list.scrollTop + box.top - top, box.height);
  if (scrollTop !== list.scrollTop) {
    list.scrollTop = scrollTop;
  }
}

// Whether the list holds a window of the last list drawn, and not the message of an empty one.
function showsWindow(list, records) {
  return isWindowed(records.length) && list.firstElementChild?.classList.contains(SPACER) === true;
}

// The rows' height, taken from a drawn row, so that the guess or a change of zoom corrects
// itself; the row at the top of the view stays there.
function measureRows(app, list) {
  const records = drawnRecords();
  const row = list.querySelector('.pc-item');
  if (!showsWindow(list, records) || row === null) {
    return;
  }
  const measured = row.getBoundingClientRect().height;
  const { rowHeight } = rowWindow();
  if (!(measured > 0) || Math.abs(measured - rowHeight) < 0.01) {
    return;
  }
  const padding = paddingTop(list);
  const intoRows = list.scrollTop - padding;
  const scrollTop = intoRows > 0 ? padding + (intoRows * measured) / rowHeight : list.scrollTop;
  const { first, end } = rowsAround(scrollTop, list.clientHeight, records.length, measured, padding);
  setRowWindow({ first, end, rowHeight: measured });
  drawPart(app, list, drawnRowsMarkup());
  noteKeptParts();
  list.scrollTop = scrollTop;
}

// Moves the window once the rows drawn no longer cover the view with room to spare.
function coverView(app, list) {
  const records = drawnRecords();
  if (!showsWindow(list, records)) {
    return;
  }
  const current = rowWindow();
  const scrollTop = list.scrollTop;
  const wanted = rowsAround(scrollTop, list.clientHeight, records.length, current.rowHeight, paddingTop(list));
  const covered =
    wanted.visibleFirst >= current.first &&
    wanted.visibleEnd <= current.end &&
    (current.first === 0 || wanted.visibleFirst - current.first >= SLACK) &&
    (current.end >= records.length || current.end - wanted.visibleEnd >= SLACK);
  if (covered) {
    return;
  }
  setRowWindow({ first: wanted.first, end: wanted.end });
  drawPart(app, list, drawnRowsMarkup());
  noteKeptParts();
  // The rows above the view became a spacer of the same height; nothing should have moved.
  if (list.scrollTop !== scrollTop) {
    list.scrollTop = scrollTop;
  }
}

// After the redraw that `plan` was made for.
export function settleListWindow(app, plan) {
  const list = app.querySelector(LIST);
  last.list = list;
  if (list === null) {
    return;
  }
  if (plan.scrollTop !== null && list.scrollTop !== plan.scrollTop) {
    list.scrollTop = plan.scrollTop;
  }
  measureRows(app, list);
  if (plan.reveal) {
    revealSelected(list);
  }
  coverView(app, list);
}

// Follows the list's scrolling and the window's size; `mount` is the element the screen is
// drawn into. Scroll events do not bubble, so the capture phase sees the list's.
export function watchListWindow(mount) {
  const follow = () => {
    const list = last.list;
    const app = mount();
    if (list !== null && app.contains(list)) {
      measureRows(app, list);
      coverView(app, list);
    }
  };
  document.addEventListener('scroll', (event) => event.target === last.list && follow(), true);
  window.addEventListener('resize', follow);
}
