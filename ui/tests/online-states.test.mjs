// Which remote PCs answer, as the list, the detail card and the filter show it, drawn in Node
// from the page state.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ONLINE_LABELS, onlineStatesDiffer } from '../src/online.js';
import { filteredConnections } from '../src/search.js';
import { state } from '../src/state.js';
import { renderDetailCard } from '../src/views/detail-card.js';
import { mainScreenMarkup, NONE_ONLINE } from '../src/views/main-screen.js';
import { setRowWindow } from '../src/views/pc-list-window.js';
import { record } from './support/records.mjs';

// Every row's dot in order, as { online, label, title }.
function rowDots(markup) {
  return [...markup.matchAll(/<span class="online-dot" data-online="([^"]*)" role="img" aria-label="([^"]*)" title="([^"]*)"><\/span>/g)].map(
    ([, online, label, title]) => ({ online, label, title }),
  );
}

// The detail card's line, as { online, text }, or null.
function cardLine(markup) {
  const lines = [...markup.matchAll(/<span class="info-label">원격 PC<\/span><span class="info-value online-value" data-online="([^"]*)">([^<]*)<\/span>/g)];
  assert.ok(lines.length <= 1, 'one line at most');
  return lines.length === 0 ? null : { online: lines[0][1], text: lines[0][2] };
}

function listMessage(markup) {
  const found = markup.match(/<div class="pc-list"><div style="[^"]*">([^<]*)<\/div><\/div>/);
  return found === null ? null : found[1];
}

function showOnly(connections, { states = {}, query = '', onlineOnly = false, selectedId = null } = {}) {
  Object.assign(state, { connections, onlineStates: states, searchQuery: query, onlineOnly, selectedId });
  return mainScreenMarkup();
}

test('the row and the detail card show each state, a missing or strange one as unknown', () => {
  const pc = record({ id: 'pc-1', name: '사무실 PC' });
  const cases = [
    ['online', { 'pc-1': 'online' }],
    ['offline', { 'pc-1': 'offline' }],
    ['unknown', { 'pc-1': 'unknown' }],
    ['unknown', {}],
    ['unknown', { 'pc-2': 'online' }],
    ['unknown', { 'pc-1': 'ONLINE' }],
    ['unknown', { 'pc-1': null }],
    ['unknown', { 'pc-1': true }],
    ['unknown', { 'pc-1': { state: 'online' } }],
  ];
  for (const [expected, states] of cases) {
    const what = JSON.stringify(states);
    const label = ONLINE_LABELS[expected];
    const markup = showOnly([pc], { states, selectedId: 'pc-1' });
    assert.deepEqual(rowDots(markup), [{ online: expected, label, title: label }], what);
    assert.deepEqual(cardLine(markup), { online: expected, text: label }, what);
    assert.deepEqual(cardLine(renderDetailCard(pc)), { online: expected, text: label }, `${what}: the card alone`);
  }
  assert.deepEqual(ONLINE_LABELS, { online: '접속 가능', offline: '응답 없음', unknown: '확인 불가' });
});

test('ids that name properties of every object are PCs like any other', () => {
  const ids = ['constructor', '__proto__', 'toString', 'hasOwnProperty'];
  const connections = ids.map((id) => record({ id, name: id }));
  const states = JSON.parse('{"__proto__": "offline", "toString": "online"}');
  const markup = showOnly(connections, { states });
  assert.deepEqual(
    rowDots(markup).map((dot) => dot.online),
    ['unknown', 'offline', 'online', 'unknown'],
  );
});

test("the line sits below the RustDesk ID and the footer's session counts ignore the states", () => {
  const connections = [
    record({ id: 'a', name: 'a', status: 'Disconnected' }),
    record({ id: 'b', name: 'b', status: 'Connected' }),
  ];
  const markup = showOnly(connections, { states: { a: 'online', b: 'offline' }, selectedId: 'a' });
  const labels = [...markup.matchAll(/<span class="info-label">([^<]*)<\/span>/g)].map((found) => found[1]);
  assert.deepEqual(labels.slice(0, 2), ['RustDesk ID', '원격 PC']);
  assert.match(markup, /<span class="stat-dot green"><\/span> 1 온라인<\/div>/);
  assert.match(markup, /<span class="stat-dot gray"><\/span> 1 오프라인<\/div>/);
  for (const label of Object.values(ONLINE_LABELS)) {
    assert.ok(!/온라인|오프라인/.test(label), label);
  }
});

const PCS = [
  record({ id: '1', name: '사무실 PC', rustdesk_id: '111' }),
  record({ id: '2', name: 'Server Room', rustdesk_id: '222' }),
  record({ id: '3', name: '서버실', rustdesk_id: '333' }),
  record({ id: '4', name: 'Lab PC', rustdesk_id: '444' }),
];
const STATES = { 1: 'online', 2: 'offline', 3: 'online' };

test('the filter shows the PCs that answer among those the search finds, and says why a list is empty', () => {
  const cases = [
    // [connections, states, query, onlineOnly, ids shown, message]
    [PCS, STATES, '', false, ['1', '2', '3', '4'], null],
    [PCS, STATES, '', true, ['1', '3'], null],
    [PCS, STATES, 'pc', false, ['1', '4'], null],
    [PCS, STATES, 'pc', true, ['1'], null],
    [PCS, STATES, '서버', true, ['3'], null],
    [PCS, STATES, 'lab', true, [], NONE_ONLINE],
    [PCS, STATES, 'nothing', true, [], '검색 결과 없음'],
    [PCS, STATES, 'nothing', false, [], '검색 결과 없음'],
    [PCS, {}, '', true, [], NONE_ONLINE],
    [PCS, { 1: 'offline', 2: 'unknown', 3: 'offline', 4: 'unknown' }, '', true, [], NONE_ONLINE],
    [[], STATES, '', true, [], '등록된 PC가 없습니다'],
    [[], {}, 'pc', true, [], '등록된 PC가 없습니다'],
  ];
  for (const [connections, states, query, onlineOnly, ids, message] of cases) {
    const what = `${connections.length} PCs, ${JSON.stringify(states)}, ${JSON.stringify(query)}, filter ${onlineOnly}`;
    const markup = showOnly(connections, { states, query, onlineOnly });
    assert.deepEqual(
      filteredConnections().map((connection) => connection.id),
      ids,
      what,
    );
    const names = [...markup.matchAll(/<div class="pc-name">([^<]*)<\/div>/g)].map((found) => found[1]);
    assert.deepEqual(
      names,
      ids.map((id) => PCS.find((pc) => pc.id === id).name),
      what,
    );
    assert.equal(listMessage(markup), message, what);
    assert.match(markup, new RegExp(`<button id="online-only" class="filter-toggle" aria-pressed="${onlineOnly}" `), what);
    assert.match(markup, /onclick="__toggleOnlineOnly\(\)">접속 가능만<\/button>/);
  }
});

// The filter keeps its last answer: whatever changed before, each step must show what a fresh
// filter over a fresh search shows.
test('the filter finds the same whatever was shown before', () => {
  const fresh = (connections, states, query, onlineOnly) =>
    connections
      .filter((pc) => [pc.name, pc.rustdesk_id].some((text) => text.toLowerCase().includes(query)))
      .filter((pc) => !onlineOnly || states[pc.id] === 'online')
      .map((pc) => pc.id);
  const fewer = PCS.slice(1);
  const allOnline = { 1: 'online', 2: 'online', 3: 'online', 4: 'online' };
  const steps = [
    [PCS, STATES, '', true],
    [PCS, allOnline, '', true],
    [PCS, allOnline, 's', true],
    [PCS, STATES, 's', true],
    [PCS, STATES, 'se', true],
    [PCS, STATES, 'se', false],
    [PCS, STATES, 'se', true],
    [fewer, STATES, 'se', true],
    [fewer, STATES, 's', true],
    [PCS, {}, 's', true],
    [PCS, STATES, '', true],
  ];
  for (const [connections, states, query, onlineOnly] of steps) {
    Object.assign(state, { connections, onlineStates: states, searchQuery: query, onlineOnly });
    assert.deepEqual(
      filteredConnections().map((pc) => pc.id),
      fresh(connections, states, query, onlineOnly),
      `${connections.length} PCs, ${JSON.stringify(states)}, ${JSON.stringify(query)}, filter ${onlineOnly}`,
    );
  }
});

test('a new answer differs only when it shows one of the PCs otherwise', () => {
  const pcs = [{ id: 'a' }, { id: 'b' }];
  const cases = [
    [{ a: 'online' }, { a: 'online' }, false],
    [{ a: 'online' }, { a: 'online', c: 'offline' }, false],
    [{}, { a: 'unknown', b: 'bogus' }, false],
    [{ a: 'online' }, { a: 'offline' }, true],
    [{ a: 'online' }, {}, true],
    [{}, { b: 'offline' }, true],
  ];
  for (const [before, after, differ] of cases) {
    assert.equal(onlineStatesDiffer(pcs, before, after), differ, `${JSON.stringify(before)} to ${JSON.stringify(after)}`);
  }
});

test('changes since the answer held are laid over its states; states the page no longer holds are asked for whole', async () => {
  globalThis.__HALVORIN_API_BASE__ = 'http://127.0.0.1:9/api';
  const { refreshOnlineStates } = await import('../src/actions.js');
  const answers = [
    { revision: 5, whole: true, states: { a: 'online', b: 'offline' } },
    { revision: 6, whole: false, states: {} },
    { revision: 7, whole: false, states: { b: 'online' } },
    { revision: 9, whole: true, states: { a: 'offline', b: 'offline' } },
  ];
  const since = [];
  globalThis.window = {
    __HALVORIN__: {
      invoke(command, args) {
        since.push(args.since);
        return Promise.resolve(answers.shift());
      },
    },
  };
  try {
    showOnly([record({ id: 'a', name: 'a' }), record({ id: 'b', name: 'b' })]);
    await refreshOnlineStates();
    const first = state.onlineStates;
    assert.deepEqual(first, { a: 'online', b: 'offline' });
    await refreshOnlineStates();
    assert.equal(state.onlineStates, first, 'no change keeps the states held');
    await refreshOnlineStates();
    assert.deepEqual(state.onlineStates, { a: 'online', b: 'online' });
    assert.deepEqual(first, { a: 'online', b: 'offline' }, 'the states shown before stay as they were');
    // As the end of a session leaves them.
    state.onlineStates = {};
    await refreshOnlineStates();
    assert.deepEqual(state.onlineStates, { a: 'offline', b: 'offline' });
    assert.deepEqual(since, [0, 5, 6, 0]);
  } finally {
    delete globalThis.window;
  }
});

test('each answer to get_online_states is kept as it comes; a refusal or a strange answer makes every PC unknown', async () => {
  globalThis.__HALVORIN_API_BASE__ = 'http://127.0.0.1:9/api';
  const { refreshOnlineStates } = await import('../src/actions.js');
  let reply;
  const sent = [];
  globalThis.window = {
    __HALVORIN__: {
      invoke(command, args) {
        sent.push({ command, args });
        return reply();
      },
    },
  };
  try {
    const online = { a: 'online', b: 'offline' };
    const cases = [
      [() => Promise.resolve(online), online],
      [() => Promise.reject('no server'), {}],
      [() => Promise.resolve(online), online],
      [() => Promise.resolve(null), {}],
      [() => Promise.resolve(online), online],
      [() => Promise.resolve(['online']), {}],
      [() => Promise.resolve(online), online],
      [() => Promise.resolve('online'), {}],
    ];
    showOnly([record({ id: 'a', name: 'a' }), record({ id: 'b', name: 'b' })]);
    for (const [answer, kept] of cases) {
      reply = answer;
      await refreshOnlineStates();
      assert.deepEqual(state.onlineStates, kept, String(answer));
    }
    const asked = { command: 'get_online_states', args: { ids: ['a', 'b'], since: 0 } };
    assert.deepEqual(sent, cases.map(() => asked), 'the rows drawn are asked about first');
    state.selectedId = 'elsewhere';
    await refreshOnlineStates();
    assert.deepEqual(sent.at(-1).args.ids, ['a', 'b', 'elsewhere'], 'and the selected PC');
    state.selectedId = null;

    const many = Array.from({ length: 300 }, (_, index) => record({ id: `m${index}`, name: `PC ${index}` }));
    setRowWindow({ first: 40, end: 45 });
    showOnly(many);
    await refreshOnlineStates();
    assert.deepEqual(sent.at(-1).args.ids, ['m40', 'm41', 'm42', 'm43', 'm44'], 'of a long list, the rows in its window');
    setRowWindow({ first: 0, end: Infinity });

    reply = () => Promise.resolve({ a: 'offline' });
    await refreshOnlineStates(() => false);
    assert.deepEqual(state.onlineStates, {}, 'an answer no longer wanted is dropped');
  } finally {
    delete globalThis.window;
  }
});
