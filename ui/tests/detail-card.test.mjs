import assert from 'node:assert/strict';
import { test } from 'node:test';

import { renderDetailCard, TAB_LEFT_OPEN } from '../src/views/detail-card.js';

const record = {
  id: 'a',
  name: '사무실',
  rustdesk_id: '111',
  password: null,
  auto_connect: false,
  status: 'Disconnected',
  reconnect_attempts: 0,
  last_connected: null,
};

test('the detail card says when a stopped tab stayed open in a shared client window', () => {
  const cases = [
    [{ ...record, tab_left_open: true }, true],
    [record, false],
    [{ ...record, tab_left_open: 'yes' }, false],
  ];
  for (const [connection, shown] of cases) {
    const markup = renderDetailCard(connection);
    assert.equal(markup.includes(TAB_LEFT_OPEN), shown, JSON.stringify(connection.tab_left_open));
    assert.equal(markup.includes('class="detail-note" role="status"'), shown);
  }
});
