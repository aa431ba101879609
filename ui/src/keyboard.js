// The main screen's keys. The PC list is one tab stop: ↑/↓, Home/End and PageUp/PageDown move
// the selection through the list as it is shown (sorted, searched, filtered), Enter connects
// the selected PC or stops its session, Delete asks before removing it. Ctrl+F or "/" puts the
// caret in the search box, where Escape clears it; Ctrl+N opens the add dialog.
//
// Keys pressed inside a dialog are the dialog's, and a key that an input method takes while it
// composes a syllable sets nothing off.
import {
  askToRemove,
  extendSelection,
  selectAllShown,
  selectConnection,
  setSearchQuery,
  showAddDialog,
  toggleConnection,
} from './actions.js';
import { bulkAction } from './bulk.js';
import { renderMainScreen } from './screen.js';
import { filteredConnections } from './search.js';
import { state } from './state.js';
import { rowWindow } from './views/pc-list-window.js';

const isComposing = (event) => event.isComposing || event.keyCode === 229;

function isTextField(element) {
  return (
    element instanceof HTMLTextAreaElement ||
    element instanceof HTMLSelectElement ||
    (element instanceof HTMLInputElement && !['checkbox', 'radio', 'button', 'submit'].includes(element.type)) ||
    (element instanceof HTMLElement && element.isContentEditable)
  );
}

function focusSearch() {
  const box = document.getElementById('search-input');
  if (box) {
    box.focus();
    const end = box.value.length;
    box.setSelectionRange(end, end);
  }
}

// Rows that one PageUp or PageDown moves over: a view's worth.
function pageRows(list) {
  const row = list.querySelector('.pc-item');
  const height = row ? row.getBoundingClientRect().height : rowWindow().rowHeight;
  return Math.max(1, Math.floor(list.clientHeight / (height || 1)));
}

// The selection's new place in a list of `count` rows after `key`, from `index` (-1: none shown).
export function movedIndex(key, index, count, page) {
  if (count === 0) {
    return -1;
  }
  const last = count - 1;
  switch (key) {
    case 'ArrowDown':
      return index < 0 ? 0 : Math.min(last, index + 1);
    case 'ArrowUp':
      return index < 0 ? last : Math.max(0, index - 1);
    case 'PageDown':
      return index < 0 ? Math.min(last, page - 1) : Math.min(last, index + page);
    case 'PageUp':
      return index < 0 ? 0 : Math.max(0, index - page);
    case 'Home':
      return 0;
    case 'End':
      return last;
    default:
      return index;
  }
}

const MOVES = new Set(['ArrowDown', 'ArrowUp', 'PageDown', 'PageUp', 'Home', 'End']);

function onListKey(event, list) {
  const shown = filteredConnections();
  const index = shown.findIndex((connection) => connection.id === state.selectedId);
  if (MOVES.has(event.key) && !event.altKey && !event.ctrlKey && !event.metaKey) {
    event.preventDefault();
    const next = movedIndex(event.key, index, shown.length, pageRows(list));
    // Shift grows the selection from where it started; a move without it selects one PC.
    if (next >= 0 && event.shiftKey) {
      extendSelection(shown[next].id);
    } else if (next >= 0 && (next !== index || state.selectedIds.size > 1)) {
      selectConnection(shown[next].id);
    }
    return;
  }
  if ((event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === 'a') {
    event.preventDefault();
    selectAllShown();
    return;
  }
  if (index < 0 || event.altKey || event.ctrlKey || event.metaKey) {
    return;
  }
  const many = state.selectedIds.size > 1;
  if (event.key === 'Enter') {
    event.preventDefault();
    if (!event.repeat) {
      if (many) {
        bulkAction('connect');
      } else {
        toggleConnection(shown[index].id).catch(() => {});
      }
    }
  } else if (event.key === 'Delete') {
    event.preventDefault();
    if (!event.repeat) {
      if (many) {
        bulkAction('remove');
      } else {
        askToRemove(shown[index].id);
      }
    }
  }
}

function onKey(event) {
  const app = document.getElementById('app');
  const target = event.target;
  const onScreen = target === document.body || target === document.documentElement || app?.contains(target);
  if (event.defaultPrevented || !onScreen || isComposing(event) || app?.querySelector('.app-layout') == null) {
    return;
  }
  const command = (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  if (command && key === 'f') {
    event.preventDefault();
    focusSearch();
    return;
  }
  if (command && key === 'n') {
    event.preventDefault();
    showAddDialog();
    return;
  }
  if (event.key === '/' && !command && !event.altKey && !isTextField(target)) {
    event.preventDefault();
    focusSearch();
    return;
  }
  if (event.key === 'Escape' && target instanceof HTMLInputElement && target.id === 'search-input') {
    if (target.value !== '') {
      event.preventDefault();
      target.value = '';
      setSearchQuery('');
      renderMainScreen();
    }
    return;
  }
  const list = target instanceof HTMLElement ? target.closest('.pc-list[role="listbox"]') : null;
  if (list !== null && list === target) {
    onListKey(event, list);
  }
}

export function watchKeyboard() {
  document.addEventListener('keydown', onKey);
}
