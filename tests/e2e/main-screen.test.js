// The main screen as an operator works it in the real window: redraws under the health timer,
// the add dialog's keys and mouse, and long Korean names.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import { builtInPort, serviceUnavailable, signedInWindow } from './account-service.js';
import { artifacts, invoke, nextFrames, waitFor } from './program.js';
import { screen } from './screens.js';

const TAB = '\uE004';
const ENTER = '\uE007';
const ESCAPE = '\uE00C';

const activeId = (session) => session.execute('return document.activeElement?.id ?? null');
const overlayOpen = (session) => session.execute('return !!document.querySelector(".modal-overlay")');

// Records added through the bridge reach the screen with the page's next refresh; disconnecting
// all is one that changes nothing else here.
async function showSelected(session, id) {
  await session.executeAsync('const [id, done] = arguments; window.__stopAll().then(() => done(window.__select(id)));', id);
}

const suite = 'the main screen in the window';
describe(suite, { skip: await serviceUnavailable(builtInPort) }, () => {
  const run = signedInWindow('operator-e');
  let session;
  before(() => ({ session } = run));

  test("a health tick's redraw keeps the list's scroll, a selected RustDesk ID and the focus", async () => {
    const added = [];
    for (let number = 1; number <= 30; number += 1) {
      const name = `PC ${String(number).padStart(2, '0')}`;
      added.push((await invoke(session, 'add_connection', { name, rustdeskId: `e2e ${number} 100`, autoConnect: false })).value);
    }
    const shown = added[24];
    await showSelected(session, shown.id);
    assert.equal((await screen.names(session)).length, 30);

    // Where the operator is: the list's scroll, the selected text and the focus.
    const place = () =>
      session.execute(`
        const selection = getSelection();
        return {
          list: document.querySelector('.pc-list').scrollTop,
          selected: selection.toString(),
          selectionOnPage: selection.rangeCount > 0 && selection.anchorNode.isConnected,
          focused: document.activeElement.textContent,
        };`);
    await session.execute(`
      document.querySelector('.pc-list').scrollTop = 400;
      const range = document.createRange();
      range.selectNodeContents(document.querySelector('.detail-info .info-row .info-value'));
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      [...document.querySelectorAll('.top-bar-actions button')].find((b) => b.textContent === '내보내기').focus();`);
    const before = await place();
    assert.deepEqual(before, { list: 400, selected: shown.rustdesk_id, selectionOnPage: true, focused: '내보내기' });

    // Known to the back end only: nothing but the next tick brings it to the screen.
    assert.equal((await invoke(session, 'start_connection', { id: added[1].id })).value.status, 'Connected');
    await waitFor(
      () =>
        session.execute(
          `return [...document.querySelectorAll('.pc-item')].some((e) =>
             e.querySelector('.pc-name').textContent === arguments[0] && e.classList.contains('connected'))`,
          added[1].name,
        ),
      'the health tick to redraw the list',
      25000,
    );
    await nextFrames(session);
    assert.deepEqual(await place(), before);
  });

  test('the add dialog: Tab stays inside, a drag to the dimmed area keeps it, Escape and Enter close it', async () => {
    await screen.openAddDialog(session);
    const order = ['add-rustdesk-id', 'add-password', 'add-tags', 'add-auto-connect', 'add-cancel', 'add-submit', 'add-name'];
    const stops = [];
    for (let step = 0; step < order.length; step += 1) {
      await screen.pressKeys(session, TAB);
      stops.push(await activeId(session));
    }
    assert.deepEqual(stops, order);

    await screen.type(session, '#add-name', '끌어서 선택');
    await screen.drag(session, '#add-name', { x: 5, y: 5 });
    assert.equal(await overlayOpen(session), true, 'a drag from the field to the dimmed area');
    assert.equal(await session.execute('return document.getElementById("add-name").value'), '끌어서 선택');

    await screen.pressKeys(session, ESCAPE);
    await waitFor(async () => !(await overlayOpen(session)), 'Escape to close the dialog');
    assert.equal(await session.execute('return document.activeElement.textContent'), '+ PC 추가');

    await screen.openAddDialog(session);
    await screen.type(session, '#add-name', '엔터로 추가');
    await screen.type(session, '#add-rustdesk-id', 'e2e 900 100');
    await screen.pressKeys(session, ENTER);
    await waitFor(
      () => session.execute(`return !document.querySelector('.modal-overlay') &&
        document.querySelector('.pc-item.active .pc-name')?.textContent === '엔터로 추가'`),
      'Enter to add the PC',
    );

    await screen.openAddDialog(session);
    await screen.type(session, '#add-name', '두 번 누른 PC');
    await screen.type(session, '#add-rustdesk-id', 'e2e 900 200');
    await screen.doubleClick(session, '#add-submit');
    await waitFor(async () => !(await overlayOpen(session)), 'the add to finish');
    const records = (await invoke(session, 'get_connections', {})).value;
    assert.equal(records.filter((record) => record.name === '두 번 누른 PC').length, 1, 'a double click adds one PC');
  });

  test('a long Korean name: the top bar keeps its buttons whole and cuts the name', async () => {
    const topBar = () =>
      session.execute(`
        const title = document.querySelector('.top-bar-left h2');
        const centre = (element) => { const box = element.getBoundingClientRect(); return box.y + box.height / 2; };
        const buttons = [...document.querySelectorAll('.top-bar-actions button')];
        return {
          buttons: buttons.map((b) => [b.textContent, Math.round(b.getBoundingClientRect().width), b.getBoundingClientRect().height]),
          nameOffCentre: Math.abs(centre(document.querySelector('.top-bar-actions span')) - centre(buttons[0])),
          titleCut: title.scrollWidth > title.clientWidth,
          titleHeight: title.getBoundingClientRect().height,
        };`);
    const short = await topBar();
    const { value: long } = await invoke(session, 'add_connection', {
      name: '서울특별시 강남구 본사 3층 대회의실 발표용 원격 데스크톱 컴퓨터',
      rustdeskId: 'e2e 777 100',
      autoConnect: false,
    });
    await showSelected(session, long.id);
    await nextFrames(session);
    await mkdir(artifacts, { recursive: true });
    await writeFile(join(artifacts, 'long-name.png'), await session.screenshot());

    const shown = await topBar();
    assert.deepEqual(shown.buttons, short.buttons, 'the buttons keep their size');
    assert.ok(shown.nameOffCentre <= 1, `the user name ${shown.nameOffCentre} px off the buttons' centre line`);
    assert.equal(shown.titleCut, true, 'the name is cut');
    assert.equal(shown.titleHeight, short.titleHeight, 'on one line');
  });
});
