import assert from 'node:assert/strict';
import { test } from 'node:test';

import { countStatuses, STATUS_LABELS, statusClass, statusLabel } from '../src/status.js';
import { initials } from '../src/text.js';

test('statusLabel and statusClass for every status', () => {
  const cases = [
    ['Connected', '연결됨', 'connected'],
    ['Disconnected', '연결 안 됨', 'disconnected'],
    ['Connecting', '연결 중...', 'connecting'],
    ['Reconnecting', '재연결 중...', 'reconnecting'],
    [{ Error: 'RustDesk를 찾을 수 없습니다' }, '오류: RustDesk를 찾을 수 없습니다', 'error'],
    [{ Error: '' }, '오류: ', 'error'],
    ['Sleeping', 'Sleeping', 'sleeping'],
    ['toString', 'toString', 'tostring'],
  ];
  for (const [status, label, cls] of cases) {
    assert.equal(statusLabel(status), label, JSON.stringify(status));
    assert.equal(statusClass(status), cls, JSON.stringify(status));
  }
  assert.deepEqual(Object.keys(STATUS_LABELS), ['Connected', 'Disconnected', 'Connecting', 'Reconnecting']);
});

test('countStatuses counts online, offline and errors only', () => {
  const records = ['Connected', 'Connected', 'Disconnected', 'Connecting', 'Reconnecting', { Error: 'x' }].map(
    (status) => ({ status }),
  );
  assert.deepEqual(countStatuses(records), { online: 2, offline: 1, errors: 1 });
  assert.deepEqual(countStatuses([]), { online: 0, offline: 0, errors: 0 });
});

test('initials takes the first letter of up to two words, composed and upper-cased', () => {
  const cases = [
    ['server room', 'SR'],
    ['사무실 PC', '사P'],
    ['서버실', '서'],
    ['  server   room  ', 'SR'],
    ['\tlab\n\u3000pc two', 'LP'],
    ['a b c', 'AB'],
    ['', ''],
    ['   ', ''],
    ['\u{1F5A5} desk', '\u{1F5A5}D'],
    ['사무실 PC'.normalize('NFD'), '사P'],
    ['école x'.normalize('NFD'), 'ÉX'],
    ['x\u0327\u0301 y', 'X\u0327\u0301Y'],
    ['\u{1F1F0}\u{1F1F7} flag', '\u{1F1F0}\u{1F1F7}F'],
  ];
  for (const [name, expected] of cases) {
    assert.equal(initials(name), expected, JSON.stringify(name));
  }
});
