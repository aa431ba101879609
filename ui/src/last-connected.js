// The back end's `last_connected`: its local time as "YYYY-MM-DD HH:MM:SS", shown in the list
// as a time relative to now (the detail card shows the text itself).

const LOCAL_TIME = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/;

// A long list draws a few dozen rows at a time, mostly of the same few texts.
const parsed = new Map();
const PARSED_KEPT = 10000;

export function parseLocalTime(text) {
  if (typeof text !== 'string') {
    return null;
  }
  let time = parsed.get(text);
  if (time === undefined) {
    const match = LOCAL_TIME.exec(text);
    time = null;
    if (match) {
      const [year, month, day, hour, minute, second] = match.slice(1).map(Number);
      const date = new Date(year, month - 1, day, hour, minute, second);
      // A month 13 or a minute 61 would roll over into another time.
      const exact = date.getMonth() === month - 1 && date.getDate() === day && date.getHours() === hour && date.getMinutes() === minute;
      time = exact ? date.getTime() : null;
    }
    if (parsed.size >= PARSED_KEPT) {
      parsed.clear();
    }
    parsed.set(text, time);
  }
  return time;
}

const MINUTE = 60 * 1000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

// "방금", "5분 전", "3시간 전", "3일 전", "2개월 전", "1년 전"; a time ahead of this machine's
// clock (the list came from another machine) counts as now. Null when there is no time.
export function relativeTime(text, now = Date.now()) {
  const time = parseLocalTime(text);
  if (time === null) {
    return null;
  }
  const elapsed = Math.max(0, now - time);
  if (elapsed < MINUTE) {
    return '방금';
  }
  if (elapsed < HOUR) {
    return `${Math.floor(elapsed / MINUTE)}분 전`;
  }
  if (elapsed < DAY) {
    return `${Math.floor(elapsed / HOUR)}시간 전`;
  }
  const days = Math.floor(elapsed / DAY);
  if (days < 30) {
    return `${days}일 전`;
  }
  if (days < 365) {
    return `${Math.floor(days / 30)}개월 전`;
  }
  return `${Math.floor(days / 365)}년 전`;
}
