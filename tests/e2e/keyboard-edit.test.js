// Editing a PC and connecting one from the keyboard in the real window, and the rows of a mixed
// Korean and Latin list at one height under WebKitGTK's fonts.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';

import { builtInPort, serviceUnavailable, signedInWindow } from './account-service.js';
import { invoke, nextFrames, waitFor } from './program.js';
import { screen } from './screens.js';

const ENTER = '\uE007';
const ARROW_DOWN = '\uE015';
const HOME = '\uE011';

const suite = 'editing and the keyboard in the window';
describe(suite, { skip: await serviceUnavailable(builtInPort) }, () => {
  const run = signedInWindow('operator-k');
  let session;
  before(() => ({ session } = run));

  test('편집 opens the filled-in dialog and 저장 changes the PC in place, its password kept', async () => {
    await screen.addPc(session, '편집할 PC', 'e2e 500 100');
    const [added] = (await invoke(session, 'get_connections', {})).value.filter((pc) => pc.name === '편집할 PC');
    await screen.clickOn(session, '.detail-actions button:nth-child(3)');
    await waitFor(() => session.execute('return document.activeElement?.id === "add-name"'), 'the edit dialog');
    const shown = await session.execute(`return {
      title: document.querySelector('.modal h2').textContent,
      submit: document.getElementById('add-submit').textContent,
      name: document.getElementById('add-name').value,
      id: document.getElementById('add-rustdesk-id').value,
      password: document.getElementById('add-password').value,
    }`);
    assert.deepEqual(shown, { title: 'PC 편집', submit: '저장', name: '편집할 PC', id: 'e2e 500 100', password: '' });

    await session.execute('document.getElementById("add-name").select()');
    await screen.type(session, '#add-name', '고친 PC');
    await screen.type(session, '#add-password', 'kept-secret');
    await screen.clickOn(session, '#add-submit');
    await waitFor(
      () => session.execute(`return !document.querySelector('.modal-overlay') &&
        document.querySelector('.pc-item.active .pc-name')?.textContent === '고친 PC'`),
      'the edit to be saved',
    );
    assert.equal(await session.execute('return document.querySelector(".detail-title h2").textContent'), '고친 PC');
    const [saved] = (await invoke(session, 'get_connections', {})).value.filter((pc) => pc.id === added.id);
    assert.deepEqual({ name: saved.name, password: saved.password }, { name: '고친 PC', password: 'kept-secret' });

    // Saved again with the password field left empty: the password stays.
    await screen.clickOn(session, '.detail-actions button:nth-child(3)');
    await waitFor(() => session.execute('return document.activeElement?.id === "add-name"'), 'the edit dialog again');
    await screen.pressKeys(session, ENTER);
    await waitFor(() => session.execute('return !document.querySelector(".modal-overlay")'), 'the second save');
    const [again] = (await invoke(session, 'get_connections', {})).value.filter((pc) => pc.id === added.id);
    assert.equal(again.password, 'kept-secret');
  });

  test('the list takes the keys: the arrows select, Enter connects and Enter again stops', async () => {
    await screen.addPc(session, '키보드 PC', 'e2e 600 100');
    await session.execute('document.querySelector(".pc-list").focus()');
    await screen.pressKeys(session, HOME);
    const first = await session.execute('return document.querySelector(".pc-item.active .pc-name").textContent');
    const names = await screen.names(session);
    assert.equal(first, names[0]);
    for (let step = names.indexOf('키보드 PC'); step > 0; step -= 1) {
      await screen.pressKeys(session, ARROW_DOWN);
    }
    await waitFor(
      () => session.execute('return document.querySelector(".detail-title h2")?.textContent === "키보드 PC"'),
      'the arrows to select 키보드 PC',
    );
    await screen.pressKeys(session, ENTER);
    await screen.waitForStatus(session, '연결됨');
    assert.equal(await session.execute('return document.activeElement.classList.contains("pc-list")'), true);
    await screen.pressKeys(session, ENTER);
    await screen.waitForStatus(session, '연결 안 됨');
  });

  test('rows of Korean and Latin names are all one height, so the drawn window lines up while scrolling', async () => {
    const records = Array.from({ length: 600 }, (_, index) => ({
      id: `mixed-${index}`,
      name: index % 3 === 0 ? `사무실 ${index}호 컴퓨터` : index % 3 === 1 ? `Office PC ${index}` : `서버 Rack ${index} 한글`,
      rustdesk_id: `${index} 000 000`,
      password: null,
      auto_connect: false,
      status: 'Disconnected',
      reconnect_attempts: 0,
      last_connected: null,
    }));
    assert.equal((await invoke(session, 'load_config', { json: JSON.stringify(records) })).rejection, undefined);
    await session.executeAsync('const done = arguments[0]; window.__stopAll().then(() => done(true))');
    for (const top of [0, 4000, 17000, 30000]) {
      await session.execute('document.querySelector(".pc-list").scrollTop = arguments[0]', top);
      await nextFrames(session);
      const rows = await session.execute(`
        const list = document.querySelector('.pc-list');
        const contentTop = list.getBoundingClientRect().top - list.scrollTop;
        return [...list.querySelectorAll(':scope > .pc-item')].map((row) => {
          const box = row.getBoundingClientRect();
          return { top: box.top - contentTop, height: box.height };
        });`);
      assert.ok(rows.length > 0, `rows drawn at ${top}`);
      const heights = new Set(rows.map((row) => row.height));
      assert.deepEqual([...heights], [57], `one height at ${top}`);
      for (let index = 1; index < rows.length; index += 1) {
        assert.ok(Math.abs(rows[index].top - rows[index - 1].top - 57) < 0.5, `rows follow one another at ${top}`);
      }
    }
  });
});
