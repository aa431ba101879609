import { escapeHtml, handlerCall } from '../escape.js';
import { tagChips } from './tag-chips.js';

const ACTION_SIZE = 'padding: 10px 20px; font-size: 14px';
const NAMES_SHOWN = 8;

export function selectedCountText(count) {
  return `${count}대 선택됨`;
}

// The detail area while several PCs are selected: what they are and what can be done to all.
export function bulkPanel(selected) {
  const names = selected
    .slice(0, NAMES_SHOWN)
    .map((connection) => `<li>${escapeHtml(connection.name)}${tagChips(connection.tags ?? [], { most: 3 })}</li>`)
    .join('');
  const more = selected.length > NAMES_SHOWN ? `<li class="bulk-more">외 ${selected.length - NAMES_SHOWN}대</li>` : '';
  const connected = selected.filter((connection) => connection.status === 'Connected').length;
  const button = (label, action, cls = '') =>
    `<button${cls ? ` class="${cls}"` : ''} style="${ACTION_SIZE}" onclick="${handlerCall('__bulk', action)}">${label}</button>`;
  return (
    `<section class="detail-card bulk-card" aria-labelledby="bulk-title">` +
    `<h2 id="bulk-title">${selectedCountText(selected.length)}</h2>` +
    `<p class="bulk-summary">연결됨 ${connected}대</p>` +
    `<ul class="bulk-names">${names}${more}</ul>` +
    `<div class="detail-actions">` +
    button('연결', 'connect', 'btn-connect') +
    button('연결 해제', 'disconnect', 'btn-disconnect') +
    button('태그 추가', 'addTags') +
    button('태그 제거', 'removeTags') +
    button('내보내기', 'export') +
    button('삭제', 'remove', 'btn-danger') +
    `</div>` +
    `</section>`
  );
}
