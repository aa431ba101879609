// The list's orders, the rows' relative times and the notices that two lists call for.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { relativeTime } from '../src/last-connected.js';
import { noticesBetween, noticeText } from '../src/notices.js';
import { filteredConnections } from '../src/search.js';
import { sortedConnections } from '../src/sort.js';
import { state } from '../src/state.js';
import { record } from './support/records.mjs';

const PCS = [
  record({ id: '1', name: '서버실', status: 'Disconnected', last_connected: '2024-05-01 09:30:00' }),
  record({ id: '2', name: 'Lab 10', status: 'Connected', last_connected: '2024-06-01 08:00:00' }),
  record({ id: '3', name: '가나다', status: { Error: 'x' }, last_connected: null }),
  record({ id: '4', name: 'lab 9', status: 'Reconnecting', last_connected: '2024-06-01 08:00:01' }),
  record({ id: '5', name: '사무실 PC', status: 'Connected', last_connected: null }),
  // Written decomposed on another system: sorts as the composed name does.
  record({ id: '6', name: '나무'.normalize('NFD'), status: 'Connecting', last_connected: '2023-01-01 00:00:00' }),
  record({ id: '7', name: 'Alpha', status: 'Disconnected', last_connected: '2024-05-01 09:30:00' }),
];

test('each order of the sort menu, with Hangul, Latin, numbers and equal keys', () => {
  const cases = [
    // The back end's own order, the order in which the PCs joined.
    ['added', ['1', '2', '3', '4', '5', '6', '7']],
    // Korean collation: Hangul before Latin, case aside, numbers by value, jamo composed.
    ['name', ['3', '6', '5', '1', '7', '4', '2']],
    // Connected first, then on their way, in trouble, the rest; by name within each.
    ['status', ['5', '2', '6', '4', '3', '1', '7']],
    // Newest first; equal times keep the list's order; never connected last.
    ['recent', ['4', '2', '1', '7', '6', '3', '5']],
  ];
  for (const [order, ids] of cases) {
    Object.assign(state, { connections: PCS, sortOrder: order, searchQuery: '', onlineOnly: false });
    assert.deepEqual(
      sortedConnections().map((pc) => pc.id),
      ids,
      order,
    );
  }
});

test('a sorted list is searched in its order, and a new list with the same names is sorted afresh', () => {
  Object.assign(state, { connections: PCS, sortOrder: 'name', searchQuery: 'lab', onlineOnly: false });
  assert.deepEqual(
    filteredConnections().map((pc) => pc.id),
    ['4', '2'],
  );
  // A tick: the same PCs, other statuses; the status order follows them.
  state.searchQuery = '';
  state.sortOrder = 'status';
  state.connections = PCS.map((pc) => ({ ...pc, status: pc.id === '1' ? 'Connected' : 'Disconnected' }));
  assert.equal(sortedConnections()[0].id, '1');
  // A rename moves the PC in the name order.
  state.sortOrder = 'name';
  state.connections = PCS.map((pc) => (pc.id === '1' ? { ...pc, name: '가가' } : pc));
  assert.equal(sortedConnections()[0].id, '1');
  // A connection moves the PC in the order of the last connection.
  state.sortOrder = 'recent';
  assert.equal(sortedConnections()[0].id, '4');
  state.connections = PCS.map((pc) => (pc.id === '5' ? { ...pc, last_connected: '2025-01-01 00:00:00' } : pc));
  assert.equal(sortedConnections()[0].id, '5');
});

test('relativeTime of the back end local times', () => {
  const now = new Date(2024, 5, 10, 12, 0, 0).getTime();
  const cases = [
    ['2024-06-10 12:00:00', '방금'],
    ['2024-06-10 11:59:01', '방금'],
    ['2024-06-10 11:59:00', '1분 전'],
    ['2024-06-10 11:55:00', '5분 전'],
    ['2024-06-10 11:00:30', '59분 전'],
    ['2024-06-10 09:00:00', '3시간 전'],
    ['2024-06-09 12:00:01', '23시간 전'],
    ['2024-06-07 12:00:00', '3일 전'],
    ['2024-05-01 09:30:00', '1개월 전'],
    ['2023-06-10 12:00:00', '1년 전'],
    // From a machine whose clock runs ahead.
    ['2024-06-10 12:05:00', '방금'],
    [null, null],
    ['', null],
    ['yesterday', null],
    ['2024-13-40 99:00:00', null],
  ];
  for (const [text, shown] of cases) {
    assert.equal(relativeTime(text, now), shown, JSON.stringify(text));
  }
});

test('the notices two lists call for: drops and a give-up, never an operator stop or a failed start', () => {
  const pc = (fields) => record({ id: 'a', name: '서버실', ...fields });
  const cases = [
    ['dropped, auto-reconnect tries again', pc({ status: 'Connected' }), pc({ status: 'Reconnecting', reconnect_attempts: 1 }), ['서버실: 연결이 끊겨 다시 연결합니다']],
    ['dropped without auto-reconnect', pc({ status: 'Connected' }), pc({ status: 'Disconnected', reconnect_attempts: 1 }), ['서버실: 연결이 끊겼습니다']],
    ['a try that ended', pc({ status: 'Reconnecting', reconnect_attempts: 1 }), pc({ status: 'Disconnected', reconnect_attempts: 2 }), ['서버실: 연결이 끊겼습니다']],
    ['given up after tries', pc({ status: 'Reconnecting', reconnect_attempts: 3 }), pc({ status: { Error: '자동 재연결 실패' }, reconnect_attempts: 3 }), ['서버실: 자동 재연결에 실패했습니다']],
    ['given up from a try found alive', pc({ status: 'Connected', reconnect_attempts: 2 }), pc({ status: { Error: '자동 재연결 실패' }, reconnect_attempts: 2 }), ['서버실: 자동 재연결에 실패했습니다']],
    ['the operator stopped it', pc({ status: 'Connected' }), pc({ status: 'Disconnected' }), []],
    ['a start that failed', pc({ status: 'Connected' }), pc({ status: { Error: 'exit status 1' } }), []],
    ['a further try', pc({ status: 'Reconnecting', reconnect_attempts: 1 }), pc({ status: 'Reconnecting', reconnect_attempts: 2 }), []],
    ['back again', pc({ status: 'Reconnecting', reconnect_attempts: 1 }), pc({ status: 'Connected', reconnect_attempts: 1 }), []],
    ['never connected', pc({ status: 'Disconnected' }), pc({ status: { Error: '자동 재연결 실패' } }), []],
  ];
  for (const [what, before, after, notices] of cases) {
    assert.deepEqual(noticesBetween([before], [after]), notices, what);
  }
  assert.deepEqual(noticesBetween([], [pc({ status: 'Reconnecting', reconnect_attempts: 1 })]), [], 'the first list');
  assert.deepEqual(noticesBetween([pc({ status: 'Connected' })], []), [], 'a PC removed');
});

test('many notices at once are told as a count', () => {
  const lines = ['a', 'b', 'c', 'd', 'e'].map((name) => `${name}: 연결이 끊겼습니다`);
  assert.equal(noticeText(lines.slice(0, 3)), lines.slice(0, 3).join('\n'));
  assert.equal(noticeText(lines), `${lines[0]}\n${lines[1]}\n외 3대의 연결에 변화가 있습니다`);
});
