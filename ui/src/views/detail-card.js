import { escapeHtml, handlerCall } from '../escape.js';
import { ONLINE_LABELS, onlineStateOf } from '../online.js';
import { statusClass, statusLabel } from '../status.js';
import { initials } from '../text.js';
import { tagChips } from './tag-chips.js';

// The client window also holds other PCs' tabs, so a stop cannot close it.
export const TAB_LEFT_OPEN = '이 PC의 탭은 다른 PC의 탭과 같은 창에 있어 클라이언트에 열린 채로 남았습니다.';

const ACTION_SIZE = 'padding: 10px 20px; font-size: 14px';

function infoRow(label, value) {
  return `<div class="info-row"><span class="info-label">${label}</span><span class="info-value">${value}</span></div>`;
}

// Whether the remote PC answers, apart from the client session's status above.
function onlineRow(id) {
  const online = onlineStateOf(id);
  return (
    `<div class="info-row"><span class="info-label">원격 PC</span>` +
    `<span class="info-value online-value" data-online="${online}">${ONLINE_LABELS[online]}</span></div>`
  );
}

export function renderDetailCard(connection) {
  const cls = escapeHtml(statusClass(connection.status));
  const hasPassword = typeof connection.password === 'string' && connection.password !== '';
  const lastConnected = connection.last_connected ? escapeHtml(connection.last_connected) : '없음';
  const connectButton =
    connection.status === 'Connected'
      ? `<button class="btn-disconnect" onclick="${handlerCall('__stop', connection.id)}">연결 해제</button>`
      : `<button class="btn-connect" onclick="${handlerCall('__start', connection.id)}">연결</button>`;
  return (
    `<div class="detail-card">` +
    `<div class="detail-header">` +
    `<div class="detail-avatar ${cls}">${escapeHtml(initials(connection.name))}</div>` +
    `<div class="detail-title"><h2>${escapeHtml(connection.name)}</h2>` +
    `<div class="detail-status"><span class="status-indicator ${cls}"></span>` +
    `<span class="status-text ${cls}">${escapeHtml(statusLabel(connection.status))}</span></div>` +
    `</div></div>` +
    `<div class="detail-info">` +
    infoRow('RustDesk ID', escapeHtml(connection.rustdesk_id)) +
    onlineRow(connection.id) +
    infoRow('비밀번호', hasPassword ? '********' : '미설정') +
    infoRow('자동 재연결', connection.auto_connect ? '사용' : '사용 안 함') +
    infoRow('재연결 시도 횟수', String(Number(connection.reconnect_attempts) || 0)) +
    infoRow('마지막 연결', lastConnected) +
    infoRow('태그', Array.isArray(connection.tags) && connection.tags.length > 0 ? `<span class="detail-tags">${tagChips(connection.tags)}</span>` : '없음') +
    `</div>` +
    (connection.tab_left_open === true ? `<p class="detail-note" role="status">${TAB_LEFT_OPEN}</p>` : '') +
    `<div class="detail-actions">` +
    connectButton +
    `<button class="btn-primary" style="${ACTION_SIZE}" onclick="${handlerCall('__fileTransfer', connection.id)}">파일 전송</button>` +
    `<button style="${ACTION_SIZE}" onclick="${handlerCall('__edit', connection.id)}">편집</button>` +
    `<button class="btn-danger" style="${ACTION_SIZE}" onclick="${handlerCall('__remove', connection.id)}">삭제</button>` +
    `</div>` +
    `</div>`
  );
}
