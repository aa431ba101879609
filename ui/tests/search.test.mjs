import assert from 'node:assert/strict';
import { test } from 'node:test';

import { filteredConnections } from '../src/search.js';
import { state } from '../src/state.js';

const records = [
  { id: '1', name: '사무실 PC', rustdesk_id: '123 456 789' },
  { id: '2', name: 'Server Room', rustdesk_id: '123456789' },
  { id: '3', name: '서버실', rustdesk_id: 'pc-900' },
  { id: '4', name: 'Quote "A"', rustdesk_id: '555' },
];

test('filteredConnections matches name or RustDesk ID, ignoring case and the blanks around the query, keeping those inside', () => {
  const cases = [
    ['', ['1', '2', '3', '4']],
    ['pc', ['1', '3']],
    ['PC', ['1', '3']],
    ['server r', ['2']],
    ['SERVER', ['2']],
    ['123 456', ['1']],
    ['123456', ['2']],
    [' ', ['1', '2', '3', '4']],
    ['서버 ', ['3']],
    ['  server r ', ['2']],
    ['123 456 ', ['1']],
    ['사무', ['1']],
    ['"a"', ['4']],
    ['nothing', []],
  ];
  state.connections = records;
  for (const [query, ids] of cases) {
    state.searchQuery = query;
    assert.deepEqual(
      filteredConnections().map((record) => record.id),
      ids,
      JSON.stringify(query),
    );
  }
});

test('filteredConnections compares the query and the texts composed, however each was written', () => {
  const nfd = (text) => text.normalize('NFD');
  state.connections = [
    { id: 'd', name: nfd('사무실 PC'), rustdesk_id: '1' },
    { id: 'c', name: '서버실', rustdesk_id: '2' },
    { id: 'e', name: nfd('Café Ünter'), rustdesk_id: nfd('é-7') },
  ];
  const cases = [
    ['사무실', ['d']],
    [nfd('사무'), ['d']],
    ['무', ['d']],
    [nfd('서버'), ['c']],
    ['실', ['d', 'c']],
    ['café', ['e']],
    [nfd('CAFÉ'), ['e']],
    ['ünter', ['e']],
    ['é-7', ['e']],
    ['ᄉ', []],
  ];
  for (const [query, ids] of cases) {
    state.searchQuery = query;
    assert.deepEqual(
      filteredConnections().map((record) => record.id),
      ids,
      JSON.stringify(query),
    );
  }
});

// Each answer is kept and a longer query searches only the last answer: typing on, erasing,
// replacing the list or typing something else must each find what a fresh search finds.
test('filteredConnections finds the same whatever was searched before', () => {
  const shorter = records.slice(1);
  const fresh = (list, query) =>
    list
      .filter((record) => [record.name, record.rustdesk_id].some((text) => text.toLowerCase().includes(query)))
      .map((record) => record.id);
  const steps = [
    [records, 's'],
    [records, 'se'],
    [records, 'ser'],
    [records, 'se'],
    [records, 's'],
    [records, '1'],
    [records, '12'],
    [shorter, '12'],
    [shorter, '123'],
    [records, '123'],
    [records, '2'],
    [records, ''],
    [records, 'pc'],
  ];
  for (const [list, query] of steps) {
    state.connections = list;
    state.searchQuery = query;
    assert.deepEqual(
      filteredConnections().map((record) => record.id),
      fresh(list, query),
      `${list.length} records, ${JSON.stringify(query)}`,
    );
  }
});
