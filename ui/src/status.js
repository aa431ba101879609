export const STATUS_LABELS = {
  Connected: '연결됨',
  Disconnected: '연결 안 됨',
  Connecting: '연결 중...',
  Reconnecting: '재연결 중...',
};

export function isErrorStatus(status) {
  return typeof status === 'object' && status !== null && 'Error' in status;
}

export function statusLabel(status) {
  if (isErrorStatus(status)) {
    return `오류: ${status.Error}`;
  }
  return Object.prototype.hasOwnProperty.call(STATUS_LABELS, status) ? STATUS_LABELS[status] : String(status);
}

export function statusClass(status) {
  if (isErrorStatus(status)) {
    return 'error';
  }
  return String(status).toLowerCase();
}

// Lists are replaced, never changed in place, so a keystroke or a selection, which redraws the
// same list, finds its counts here instead of counting thousands of PCs again.
const counted = new WeakMap();

// Connecting and reconnecting PCs count as neither online nor offline.
export function countStatuses(connections) {
  const known = counted.get(connections);
  if (known !== undefined) {
    return { ...known };
  }
  const counts = { online: 0, offline: 0, errors: 0 };
  for (const connection of connections) {
    if (connection.status === 'Connected') {
      counts.online += 1;
    } else if (connection.status === 'Disconnected') {
      counts.offline += 1;
    } else if (isErrorStatus(connection.status)) {
      counts.errors += 1;
    }
  }
  counted.set(connections, counts);
  return { ...counts };
}
