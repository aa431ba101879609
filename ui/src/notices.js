// Short notices at the foot of the window: a session that dropped and an auto-reconnect that
// gave up, named by PC, read out by screen readers, gone after a few seconds.
//
// The back end tells neither by itself; the page sees them in what changed between two lists.
// A session that the health check finds ended counts one more in `reconnect_attempts` (an
// operator's stop does not): as 재연결 중... when auto-reconnect tries again, as 연결 안 됨
// when it does not. Auto-reconnect gives up with an error after a try; the error of a start
// that failed is the card's to show, not a drop.
import { isErrorStatus } from './status.js';

export const NOTICE_MS = 6000;
export const GAVE_UP = '자동 재연결 실패';

const tracked = (status) => status === 'Connected' || status === 'Reconnecting';

// The notices that going from the list `before` to `after` calls for, in `after`'s order. Each
// tick brings a list of thousands, mostly in the same order, so a PC is looked for at its own
// place first and in an index only when it moved.
export function noticesBetween(before, after) {
  if (!Array.isArray(before) || before.length === 0) {
    return [];
  }
  let index = null;
  const earlierOf = (record, place) => {
    const same = before[place];
    if (same !== undefined && same.id === record.id) {
      return same;
    }
    if (index === null) {
      index = new Map(before.map((old) => [old.id, old]));
    }
    return index.get(record.id);
  };
  const notices = [];
  for (let place = 0; place < after.length; place += 1) {
    const record = after[place];
    const old = earlierOf(record, place);
    if (old === undefined || !tracked(old.status)) {
      continue;
    }
    const name = record.name;
    if (isErrorStatus(record.status)) {
      if (old.status === 'Reconnecting' || record.status.Error === GAVE_UP) {
        notices.push(`${name}: 자동 재연결에 실패했습니다`);
      }
    } else if (record.reconnect_attempts !== old.reconnect_attempts) {
      if (record.status === 'Reconnecting' && old.status === 'Connected') {
        notices.push(`${name}: 연결이 끊겨 다시 연결합니다`);
      } else if (record.status === 'Disconnected') {
        notices.push(`${name}: 연결이 끊겼습니다`);
      }
    }
  }
  return notices;
}

// More at once than this are told as one count.
const LINES_SHOWN = 3;

export function noticeText(notices) {
  if (notices.length <= LINES_SHOWN) {
    return notices.join('\n');
  }
  return `${notices.slice(0, LINES_SHOWN - 1).join('\n')}\n외 ${notices.length - LINES_SHOWN + 1}대의 연결에 변화가 있습니다`;
}

let area = null;
let timer = null;

// The live region exists from the start, empty, so that what comes into it is read out.
export function installNoticeArea(root = document.body) {
  area = document.createElement('div');
  area.id = 'notice';
  area.className = 'notice';
  area.setAttribute('role', 'status');
  area.setAttribute('aria-live', 'polite');
  root.append(area);
}

export function showNotices(notices) {
  if (area === null || notices.length === 0) {
    return;
  }
  area.textContent = noticeText(notices);
  clearTimeout(timer);
  timer = setTimeout(() => {
    area.textContent = '';
  }, NOTICE_MS);
}

export function clearNotices() {
  if (area !== null) {
    clearTimeout(timer);
    area.textContent = '';
  }
}
