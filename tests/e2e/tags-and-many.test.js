// Tags and many PCs at once in the real window: a tag given in the add dialog, the tag panel's
// filter, Ctrl+click to select two PCs, and 태그 추가 for both through the back end.
import assert from 'node:assert/strict';
import { elementKey } from './webdriver.js';
import { before, describe, test } from 'node:test';

import { builtInPort, serviceUnavailable, signedInWindow } from './account-service.js';
import { invoke, waitFor } from './program.js';
import { screen } from './screens.js';

const ENTER = '\uE007';
const CONTROL = '\uE009';

// A click on the element with Ctrl held, as the operator's hand makes it.
async function controlClick(session, css) {
  const origin = { [elementKey]: await session.findElement(css) };
  await session.call('POST', '/actions', {
    actions: [
      {
        type: 'key',
        id: 'keyboard',
        actions: [{ type: 'keyDown', value: CONTROL }, { type: 'pause' }, { type: 'pause' }, { type: 'pause' }, { type: 'keyUp', value: CONTROL }],
      },
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pause' },
          { type: 'pointerMove', origin, x: 0, y: 0 },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 },
          { type: 'pause' },
        ],
      },
    ],
  });
}

const suite = 'tags and many PCs at once in the window';
describe(suite, { skip: await serviceUnavailable(builtInPort) }, () => {
  const run = signedInWindow('operator-t');
  let session;
  before(() => ({ session } = run));

  test('a tag typed in the add dialog filters the list from the panel, and 태그 추가 tags two PCs selected', async () => {
    await invoke(session, 'add_connection', { name: '창고 PC', rustdeskId: 'e2e 700 200', autoConnect: false });
    await screen.openAddDialog(session);
    await screen.type(session, '#add-name', '본점 계산대');
    await screen.type(session, '#add-rustdesk-id', 'e2e 700 100');
    await screen.type(session, '#add-tags', `본점${ENTER}`);
    await waitFor(() => session.execute('return document.querySelectorAll("#add-tag-chips .tag-chip").length === 1'), 'the chip');
    await screen.clickOn(session, '#add-submit');
    await waitFor(
      () => session.execute('return !document.querySelector(".modal-overlay") && !!document.querySelector(".tag-panel")'),
      'the add with its tag',
    );
    const panel = () =>
      session.execute(
        'return [...document.querySelectorAll(".tag-panel .tag-filter")].map((b) => b.querySelector(".tag-filter-name").textContent + " " + b.querySelector(".tag-count").textContent)',
      );
    assert.deepEqual(await panel(), ['본점 1', '태그 없음 1']);

    await screen.clickOn(session, '.tag-panel .tag-filter');
    await waitFor(async () => (await screen.names(session)).join() === '본점 계산대', 'the filter');
    await screen.clickOn(session, '.tag-panel .tag-filter');
    await waitFor(async () => (await screen.names(session)).length === 2, 'the filter off');

    await screen.select(session, '창고 PC');
    const index = (await screen.names(session)).indexOf('본점 계산대');
    await controlClick(session, `.pc-item:nth-child(${index + 1})`);
    await waitFor(() => session.execute('return document.getElementById("bulk-title")?.textContent === "2대 선택됨"'), 'two selected');
    await screen.clickOn(session, '.bulk-card .detail-actions button:nth-child(3)');
    await waitFor(() => session.execute('return document.activeElement?.id === "bulk-tags"'), 'the tag dialog');
    await screen.type(session, '#bulk-tags', `점검${ENTER}${ENTER}`);
    await waitFor(() => session.execute('return !document.querySelector(".modal-overlay")'), 'the tags to be added');
    const tags = (await invoke(session, 'get_connections', {})).value.map((pc) => [pc.name, pc.tags ?? []]);
    assert.deepEqual(Object.fromEntries(tags), { '창고 PC': ['점검'], '본점 계산대': ['본점', '점검'] });
    await waitFor(async () => (await panel()).join() === '본점 1,점검 2,태그 없음 0', 'the panel counts');
  });
});
