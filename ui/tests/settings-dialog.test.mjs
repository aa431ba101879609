// The settings dialog: the client path in use and the choice of another file, on the real back
// end; the window shell's file chooser is answered by the test.
import assert from 'node:assert/strict';
import { mkdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { repoRoot } from './support/backend.mjs';
import { usePageHarness, waitUntil } from './support/harness.mjs';
import { record } from './support/records.mjs';
import { SettingsDialog } from './support/settings-page.mjs';

const withPage = usePageHarness();

const pathCalls = (calls) =>
  calls.filter((call) => call.command.endsWith('rustdesk_path')).map(({ command, args }) => ({ command, args }));

// Answers the chooser with each of `answers` in turn ({ ok: path or null } or { error }),
// `delay` ms late as an operator would be; everything else goes to the back end.
function chooserAnswering(answers, delay = 0) {
  return async (command, args, backend) => {
    if (command !== 'choose_rustdesk_path') {
      return backend.send(command, args);
    }
    await new Promise((done) => setTimeout(done, delay));
    return answers.shift() ?? { ok: null };
  };
}

test('the gear opens the settings with the client in use and whether it is there', async () => {
  await withPage(async ({ page, backend, calls }) => {
    const settings = new SettingsDialog(page);
    const client = await backend.call('get_rustdesk_path');
    await settings.open();
    assert.deepEqual(await settings.shown(), { path: client.path, found: true, statusText: '파일 확인됨', error: null });
    assert.deepEqual(pathCalls(calls), [{ command: 'get_rustdesk_path', args: {} }]);

    await page.keyboard.press('Escape');
    await settings.waitUntilClosed();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('title')), '설정', 'the focus goes back to the gear');

    await backend.loseClient();
    await settings.open();
    const lost = await settings.shown();
    assert.ok(lost.path.endsWith('/lost-client'), lost.path);
    assert.deepEqual({ ...lost, path: null }, { path: null, found: false, statusText: '파일을 찾을 수 없습니다', error: null });
    await settings.closeButton.click();
    await settings.waitUntilClosed();

    // The text a connection shows for a missing client sends the operator here.
    await backend.call('load_config', { json: JSON.stringify([record({ id: 'p1', name: 'alpha', rustdesk_id: '1' })]) });
    const started = await backend.call('start_connection', { id: 'p1' });
    assert.equal(started.status.Error, 'Halvorin를 찾을 수 없습니다. Halvorin를 설치하거나 설정에서 경로를 지정해 주세요.');
    assert.equal(await settings.gear.getAttribute('title'), '설정');
  });
});

test('a file chosen in the system chooser is taken, shown, used for connections and remembered', async () => {
  const answers = [];
  await withPage(
    async ({ main, page, backend, calls }) => {
      const settings = new SettingsDialog(page);
      const before = (await backend.call('get_rustdesk_path')).path;
      const chosen = await backend.clientCopy('새 클라이언트');
      answers.push({ ok: chosen });

      await settings.open();
      // The chooser is open for a while: a second click meanwhile asks nothing more.
      await settings.chooseButton.dblclick();
      await page.waitForFunction((path) => document.getElementById('settings-path').textContent === path, chosen);
      assert.deepEqual(await settings.shown(), { path: chosen, found: true, statusText: '파일 확인됨', error: null });
      assert.deepEqual(pathCalls(calls), [
        { command: 'get_rustdesk_path', args: {} },
        { command: 'choose_rustdesk_path', args: { current: before } },
        { command: 'set_rustdesk_path', args: { path: chosen } },
        { command: 'get_rustdesk_path', args: {} },
      ]);
      assert.deepEqual(JSON.parse(await readFile(backend.settingsFile, 'utf8')), { rustdesk_path: chosen });

      await page.keyboard.press('Escape');
      await settings.waitUntilClosed();
      await main.select('alpha');
      await main.clickDetailButton('연결');
      await page.locator('.pc-item.connected').waitFor();
      assert.equal((await backend.call('get_rustdesk_path')).path, chosen);
    },
    {
      seed: (backend) =>
        backend.call('load_config', { json: JSON.stringify([record({ id: 'p1', name: 'alpha', rustdesk_id: '1' })]) }),
      answer: chooserAnswering(answers, 150),
    },
  );
});

test('a cancelled chooser changes nothing; a file that cannot be started is refused with its reason', async () => {
  const answers = [];
  await withPage(
    async ({ page, backend, calls }) => {
      const settings = new SettingsDialog(page);
      const folder = join(backend.home, 'a folder');
      await mkdir(folder);
      answers.push({ ok: null }, { ok: folder }, { error: 'no display' });
      await settings.open();
      const before = await settings.shown();

      await settings.chooseButton.click();
      await page.waitForFunction(() => !document.getElementById('settings-choose').disabled);
      assert.deepEqual(await settings.shown(), before);
      assert.ok(!calls.some((call) => call.command === 'set_rustdesk_path'), 'a cancel sets nothing');

      await settings.chooseButton.click();
      await settings.error.waitFor();
      assert.deepEqual(await settings.shown(), { ...before, error: `실행 파일이 아닙니다: ${folder}` });

      await settings.chooseButton.click();
      await page.waitForFunction(() => document.getElementById('settings-error').textContent.includes('no display'));
      assert.equal((await settings.shown()).error, '파일 선택 창을 열지 못했습니다: no display');
      assert.equal(calls.filter((call) => call.command === 'set_rustdesk_path').length, 1);
      assert.equal((await backend.call('get_rustdesk_path')).path, before.path);
    },
    { answer: chooserAnswering(answers) },
  );
});

const optionCalls = (calls) =>
  calls.filter((call) => call.command.endsWith('client_options')).map(({ command, args }) => ({ command, args }));

test('a new window per connection: on at first, saved as it changes, shown again when the settings open', async () => {
  await withPage(async ({ page, backend, calls }) => {
    const settings = new SettingsDialog(page);
    const client = (await backend.call('get_rustdesk_path')).path;
    await settings.open();
    const box = page.getByRole('checkbox', { name: '연결마다 새 창으로 열기', exact: true });
    assert.equal(await page.locator('label[for="settings-new-window"]').textContent(), '연결마다 새 창으로 열기');
    assert.equal(await box.getAttribute('aria-describedby'), 'settings-new-window-hint');
    await waitUntil(() => optionCalls(calls).length === 1, 'the options read');
    assert.equal(await box.isChecked(), true);

    await box.click();
    await waitUntil(() => optionCalls(calls).length === 2, 'the change sent');
    await page.waitForFunction(() => document.getElementById('settings-new-window').checked === false);
    assert.deepEqual(optionCalls(calls), [
      { command: 'get_client_options', args: {} },
      { command: 'set_client_options', args: { newWindowPerConnection: false } },
    ]);
    assert.deepEqual(await backend.call('get_client_options'), { newWindowPerConnection: false });
    assert.deepEqual(JSON.parse(await readFile(backend.settingsFile, 'utf8')), {
      rustdesk_path: client,
      new_window_per_connection: false,
    });
    assert.equal((await settings.shown()).error, null);

    await page.keyboard.press('Escape');
    await settings.waitUntilClosed();
    await settings.open();
    await page.waitForFunction(() => document.getElementById('settings-new-window').checked === false);
    // The keyboard alone turns it on again.
    await box.focus();
    await page.keyboard.press('Space');
    await waitUntil(() => optionCalls(calls).length === 4, 'the second change sent');
    assert.deepEqual(optionCalls(calls).slice(2), [
      { command: 'get_client_options', args: {} },
      { command: 'set_client_options', args: { newWindowPerConnection: true } },
    ]);
    await waitUntil(async () => (await backend.call('get_client_options')).newWindowPerConnection, 'the setting on');
    assert.deepEqual(JSON.parse(await readFile(backend.settingsFile, 'utf8')), { rustdesk_path: client });
    assert.equal(await box.isChecked(), true);
  });
});

test('a late answer leaves the operator\'s change; a failure says why and shows the setting in use', async () => {
  // The back end as the answers give it: `saveFailure` refuses a save, which `servesRun` says
  // still takes effect for this run.
  const state = { inUse: true, readDelay: 0, reads: 0, readFailure: null, saveFailure: null, servesRun: false };
  await withPage(
    async ({ page, calls }) => {
      const settings = new SettingsDialog(page);
      const box = settings.newWindowBox;
      state.readDelay = 400;
      await settings.open();
      await box.click();
      await waitUntil(() => state.reads === 1, 'the late answer');
      assert.equal(await box.isChecked(), false, 'the answer that was on its way does not undo the click');
      assert.equal(state.inUse, false);
      state.readDelay = 0;

      Object.assign(state, { saveFailure: '이번 실행에서만 이 설정을 씁니다. 설정을 저장하지 못했습니다: disk full', servesRun: true });
      await box.click();
      await settings.error.waitFor();
      assert.equal((await settings.shown()).error, state.saveFailure);
      assert.equal(state.inUse, true);
      assert.equal(await box.isChecked(), true);

      Object.assign(state, { saveFailure: 'no answer', servesRun: false });
      await box.click();
      await page.waitForFunction(() => document.getElementById('settings-error').textContent === 'no answer');
      await page.waitForFunction(() => document.getElementById('settings-new-window').checked === true);
      assert.equal(state.inUse, true);
      assert.deepEqual(
        optionCalls(calls).filter((call) => call.command === 'set_client_options').map((call) => call.args),
        [{ newWindowPerConnection: false }, { newWindowPerConnection: true }, { newWindowPerConnection: false }],
      );

      await page.keyboard.press('Escape');
      await settings.waitUntilClosed();
      state.readFailure = 'busy';
      await settings.open();
      await settings.error.waitFor();
      assert.equal((await settings.shown()).error, '설정을 확인하지 못했습니다: busy');
      assert.equal(await box.isChecked(), true, 'shown as it starts');
    },
    {
      answer: async (command, args, backend) => {
        if (command === 'get_client_options') {
          // What the back end held when asked, however late the answer comes.
          const inUse = state.inUse;
          await new Promise((done) => setTimeout(done, state.readDelay));
          state.reads += 1;
          return state.readFailure === null ? { ok: { newWindowPerConnection: inUse } } : { error: state.readFailure };
        }
        if (command === 'set_client_options') {
          if (state.saveFailure === null || state.servesRun) {
            state.inUse = args.newWindowPerConnection;
          }
          return state.saveFailure === null ? { ok: null } : { error: state.saveFailure };
        }
        return backend.send(command, args);
      },
    },
  );
});

test('Tab stays inside the settings; only a click on the dimmed area closes them', async () => {
  await withPage(async ({ main, page }) => {
    const settings = new SettingsDialog(page);
    await settings.open();
    const stops = [];
    for (let step = 0; step < 7; step += 1) {
      await page.keyboard.press('Tab');
      stops.push(await page.evaluate(() => document.activeElement.id));
    }
    assert.deepEqual(stops, [
      'settings-new-window',
      'account-password-open',
      'account-two-step-on',
      'account-two-step-off',
      'account-delete-open',
      'settings-close',
      'settings-choose',
    ]);

    await page.click('#settings-path');
    await page.click('.settings-hint');
    assert.equal(await settings.overlay.count(), 1, 'a click inside keeps it');
    const path = await settings.path.boundingBox();
    await page.mouse.move(path.x + 5, path.y + 5);
    await page.mouse.down();
    await page.mouse.move(10, 10, { steps: 5 });
    await page.mouse.up();
    assert.equal(await settings.overlay.count(), 1, 'a drag out of the path, selecting it, keeps it');
    await page.mouse.click(10, 10);
    await settings.waitUntilClosed();
    assert.equal(await main.overlay.count(), 0);
  });
});

test('the gear sits in the sidebar header beside "+", on one line with the product name', async () => {
  await withPage(async ({ page }) => {
    const settings = new SettingsDialog(page);
    const header = await page.locator('.sidebar-header').boundingBox();
    const heading = await page.locator('.sidebar-header h1').boundingBox();
    const gear = await settings.gear.boundingBox();
    const add = await page.locator('.sidebar-header button[title="PC 추가"]').boundingBox();
    assert.ok(heading.height < 30, `the product name stays on one line (${heading.height} px)`);
    assert.ok(gear.x + gear.width <= add.x, 'the gear before "+"');
    assert.ok(add.x + add.width <= header.x + header.width - 12, '"+" stays inside the header');
    assert.ok(Math.abs(gear.y + gear.height / 2 - (add.y + add.height / 2)) < 1, 'on one centre line');

    await settings.open();
    await page.evaluate(() => {
      document.getElementById('settings-path').textContent = `/${'긴폴더이름/'.repeat(20)}rustdesk`;
    });
    const modal = await page.locator('.settings-modal').boundingBox();
    assert.equal(modal.width, 400, 'a long path wraps inside the dialog');
    const artifacts = join(repoRoot, 'build/page-artifacts');
    await mkdir(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, 'settings-dialog.png') });
  });
});
