import { escapeHtml } from '../escape.js';
import { ONLINE_LABELS, onlineStateOf } from '../online.js';
import { filteredConnections, taggedConnections } from '../search.js';
import { state } from '../state.js';
import { relativeTime } from '../last-connected.js';
import { selectedConnections } from '../selection.js';
import { SORT_ORDERS } from '../sort.js';
import { countStatuses, statusClass, statusLabel } from '../status.js';
import { initials } from '../text.js';
import { bulkPanel, selectedCountText } from './bulk-panel.js';
import { renderDetailCard } from './detail-card.js';
import { listRowsMarkup } from './pc-list-window.js';
import { tagChips } from './tag-chips.js';
import { tagPanel } from './tag-panel.js';

const PRODUCT_NAME = 'Halvorin Manager';
// Drawn, not a font's glyph: every system shows it alike.
const GEAR_ICON =
  '<svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" ' +
  'stroke-linecap="round" aria-hidden="true"><circle cx="12" cy="12" r="3"></circle>' +
  '<circle cx="12" cy="12" r="7"></circle>' +
  '<path d="M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9 7 7M17 17l2.1 2.1M4.9 19.1 7 17M17 7l2.1-2.1"></path></svg>';
const EMPTY_LIST_STYLE = 'padding: 24px 16px; text-align: center; color: #868b98; font-size: 13px';
export const NONE_ONLINE = '지금 접속 가능한 PC가 없습니다';

// Whether the remote PC answers, on the avatar's corner: the dot at the row's end is the
// client session's.
function onlineDot(id) {
  const online = onlineStateOf(id);
  const label = ONLINE_LABELS[online];
  return `<span class="online-dot" data-online="${online}" role="img" aria-label="${label}" title="${label}"></span>`;
}

// The element id of a PC's row, for the list's active descendant; any record id gives a
// valid one, as the attribute is escaped and an id may hold any character but none.
export function rowId(id) {
  return `pc-row-${id}`;
}

// The time of the row is the moment the screen was drawn; every tick draws it again.
let drawnAt = Date.now();

// How a row or the tag panel goes into the markup: whole, or as a stand-in for what the
// document holds already (kept-parts.js, for redraws of the window's screen).
let keep = (id, markup) => markup;

// A row's click passes its event on: Ctrl, Cmd and Shift choose how the selection grows.
const rowClick = (id) => escapeHtml(`__select(${JSON.stringify(String(id))}, event)`);

// Rows have room for a few chips beside the ID.
const ROW_TAGS = 3;

function listItem(connection) {
  const cls = escapeHtml(statusClass(connection.status));
  const lead = connection.id === state.selectedId;
  const selected = lead || state.selectedIds.has(connection.id);
  const last = relativeTime(connection.last_connected, drawnAt);
  const tags = connection.tags;
  const id = rowId(connection.id);
  return keep(
    id,
    `<div class="pc-item ${cls}${lead ? ' active' : selected ? ' picked' : ''}" id="${escapeHtml(id)}" role="option" ` +
    `aria-selected="${selected}" onclick="${rowClick(connection.id)}">` +
    `<div class="pc-avatar" aria-hidden="true">${escapeHtml(initials(connection.name))}${onlineDot(connection.id)}</div>` +
    `<div class="pc-info"><div class="pc-name">${escapeHtml(connection.name)}</div>` +
    `<div class="pc-meta"><span class="pc-id">${escapeHtml(connection.rustdesk_id)}</span>` +
    (last === null ? '' : `<span class="pc-last" title="마지막 연결">${last}</span>`) +
    (Array.isArray(tags) && tags.length > 0 ? `<span class="pc-tags">${tagChips(tags, { most: ROW_TAGS })}</span>` : '') +
    `</div></div>` +
    `<span class="status-indicator ${cls}" aria-hidden="true"></span>` +
    `<span class="sr-only">${escapeHtml(statusLabel(connection.status))}, ${ONLINE_LABELS[onlineStateOf(connection.id)]}</span>` +
      `</div>`,
  );
}

function pcList(visible) {
  if (visible.length === 0) {
    let message = '검색 결과 없음';
    if (state.connections.length === 0) {
      message = '등록된 PC가 없습니다';
    } else if (taggedConnections().length > 0) {
      message = NONE_ONLINE;
    }
    return `<div class="pc-list"><div style="${EMPTY_LIST_STYLE}">${message}</div></div>`;
  }
  // One tab stop for the whole list: the keys move the selection, which the list names as its
  // active descendant while its row is drawn.
  const selectedShown = visible.some((connection) => connection.id === state.selectedId);
  const active = selectedShown ? ` aria-activedescendant="${escapeHtml(rowId(state.selectedId))}"` : '';
  return (
    `<div class="pc-list" role="listbox" aria-label="PC 목록" aria-multiselectable="true" tabindex="0"${active}>` +
    listRowsMarkup(visible, listItem) +
    `</div>`
  );
}

function sortMenu() {
  const options = SORT_ORDERS.map(
    ({ value, label }) => `<option value="${value}"${value === state.sortOrder ? ' selected' : ''}>${label}</option>`,
  ).join('');
  return `<select id="sort-order" class="sort-menu" aria-label="정렬" title="정렬">${options}</select>`;
}

function stat(colour, count, word) {
  return `<div class="stat"><span class="stat-dot ${colour}"></span> ${count} ${word}</div>`;
}

function sidebar(visible) {
  const counts = countStatuses(state.connections);
  return (
    `<aside class="sidebar">` +
    `<div class="sidebar-header">` +
    `<h1><span class="logo-icon">${PRODUCT_NAME[0]}</span>${PRODUCT_NAME}</h1>` +
    `<div class="sidebar-header-actions">` +
    `<button class="btn-icon" title="설정" aria-label="설정" onclick="__showSettings()">${GEAR_ICON}</button>` +
    `<button class="btn-icon" title="PC 추가" aria-label="PC 추가" onclick="__showAddModal()">+</button>` +
    `</div>` +
    `</div>` +
    `<div class="sidebar-toolbar">` +
    `<button class="btn-success" style="font-size: 11px" onclick="__startAll()">전체 연결</button>` +
    `<button class="btn-danger" style="font-size: 11px" onclick="__stopAll()">전체 해제</button>` +
    `<button class="toolbar-wide" style="font-size: 11px" title="RustDesk에 저장된 PC를 목록에 추가" ` +
    `onclick="__importFromClient()">RustDesk에서 가져오기</button>` +
    `</div>` +
    `<div class="sidebar-search">` +
    `<input type="text" id="search-input" placeholder="PC 검색..." aria-label="PC 검색" ` +
    `value="${escapeHtml(state.searchQuery)}">` +
    `<button id="online-only" class="filter-toggle" aria-pressed="${state.onlineOnly}" ` +
    `title="응답하는 원격 PC만 보기" onclick="__toggleOnlineOnly()">접속 가능만</button>` +
    sortMenu() +
    `</div>` +
    keep('tag-panel', tagPanel()) +
    pcList(visible) +
    `<div class="sidebar-stats">` +
    stat('green', counts.online, '온라인') +
    stat('gray', counts.offline, '오프라인') +
    (counts.errors > 0 ? stat('red', counts.errors, '오류') : '') +
    `</div>` +
    `</aside>`
  );
}

function emptyDetail() {
  const [heading, text] =
    state.connections.length === 0
      ? ['첫 번째 PC를 추가하세요', '"+ PC 추가" 버튼을 클릭하여 원격 PC를 등록하세요.']
      : ['PC를 선택하세요', '사이드바에서 PC를 선택하여 상세 정보를 확인하고 연결을 관리하세요.'];
  return (
    `<div class="detail-empty"><div class="empty-icon">\u{1F5A5}</div>` +
    `<h3>${heading}</h3><p>${escapeHtml(text)}</p></div>`
  );
}

// Several PCs selected: the detail area acts on them all.
function manySelected() {
  if (state.selectedIds.size < 2) {
    return null;
  }
  const many = selectedConnections();
  return many.length > 1 ? many : null;
}

function mainPanel(selected) {
  const many = manySelected();
  const title = many ? selectedCountText(many.length) : selected ? escapeHtml(selected.name) : PRODUCT_NAME;
  const detail = many ? bulkPanel(many) : selected ? renderDetailCard(selected) : emptyDetail();
  const account = state.authUsername
    ? `<span style="color: #888; font-size: 12px; margin-right: 8px">${escapeHtml(state.authUsername)}</span>` +
      `<button style="font-size: 11px" onclick="__logout()">로그아웃</button>`
    : '';
  return (
    `<main class="main-panel">` +
    `<div class="top-bar">` +
    `<div class="top-bar-left"><h2>${title}</h2></div>` +
    `<div class="top-bar-actions">` +
    account +
    `<button title="설정 내보내기" onclick="__exportConfig()">내보내기</button>` +
    `<button title="스프레드시트용 CSV 파일로 내보내기" onclick="__exportCsv()">CSV로 내보내기</button>` +
    `<button title="JSON 또는 CSV 파일에서 가져오기" onclick="__importConfig()">가져오기</button>` +
    `<button class="btn-primary" onclick="__showAddModal()">+ PC 추가</button>` +
    `</div>` +
    `</div>` +
    `<div class="detail-panel">${detail}</div>` +
    `</main>`
  );
}

// The whole main screen as one markup string, built from the page state.
export function mainScreenMarkup({ now = Date.now(), keepPart = (id, markup) => markup } = {}) {
  drawnAt = now;
  keep = keepPart;
  const visible = filteredConnections();
  const selected = state.connections.find((connection) => connection.id === state.selectedId);
  return `<div class="app-layout">${sidebar(visible)}${mainPanel(selected)}</div>`;
}
