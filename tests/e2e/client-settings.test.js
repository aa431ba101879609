// The client path chosen in the settings of the real window: the window's own file chooser
// (answered, under automation, by HALVORIN_AUTOMATION_CHOSEN_FILE), the back end's check,
// settings.json, and the remembered client after a restart.
import assert from 'node:assert/strict';
import { chmod, copyFile, mkdir, mkdtemp, readFile, realpath } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { describeWithAccounts } from './account-service.js';
import { Home, fakeClient, invoke, processesWith, restarterIn, waitFor } from './program.js';
import { screen } from './screens.js';

// A home whose program finds `chosen` as the chooser's answer.
class ChoosingHome extends Home {
  static async create() {
    const home = new ChoosingHome(await mkdtemp(join(tmpdir(), 'halvorin-e2e-')));
    await home.prepare();
    home.chosen = join(home.root, '내 클라이언트', 'rustdesk');
    await mkdir(join(home.root, '내 클라이언트'));
    await copyFile(fakeClient, home.chosen);
    await chmod(home.chosen, 0o755);
    return home;
  }

  environment() {
    return [...super.environment(), `HALVORIN_AUTOMATION_CHOSEN_FILE=${this.chosen}`];
  }
}

const shownClient = (session) =>
  session.execute(`
    const status = document.getElementById('settings-status');
    return status && status.textContent !== ''
      ? { path: document.getElementById('settings-path').textContent, status: status.textContent }
      : null;`);

const newWindowBox = (session) =>
  session.execute(`const box = document.getElementById('settings-new-window'); return box ? box.checked : null;`);

const suite = 'the client path chosen in the window';
await describeWithAccounts(suite, (accounts) => {
  test('a client chosen from the gear is used at once and again after a restart', async (t) => {
    const home = await ChoosingHome.create();
    const restart = restarterIn(t, home);
    const connect = async (session) => {
      await screen.select(session, '사무실');
      await screen.clickOn(session, '.detail-actions .btn-connect');
      await screen.waitForStatus(session, '연결됨');
      const executable = await realpath(home.chosen);
      await waitFor(async () => (await processesWith(executable, 'e2e300400500')).length === 1, 'the chosen client to run');
    };

    let session = await restart();
    await screen.register(session, 'operator-s', 'pass-2468');
    await screen.addPc(session, '사무실', 'e2e 300 400 500');

    await screen.clickOn(session, '.sidebar-header button[title="설정"]');
    const before = await waitFor(() => shownClient(session), 'the settings');
    assert.notEqual(before.path, home.chosen);
    await screen.clickOn(session, '#settings-choose');
    await waitFor(
      async () => (await shownClient(session))?.path === home.chosen,
      'the chosen client in the settings',
    );
    assert.deepEqual(await shownClient(session), { path: home.chosen, status: '파일 확인됨' });
    assert.deepEqual(JSON.parse(await readFile(join(home.config, 'Halvorin Manager', 'settings.json'), 'utf8')), {
      rustdesk_path: home.chosen,
    });
    await screen.pressKeys(session, '\uE00C');
    await waitFor(() => session.execute('return !document.querySelector(".modal-overlay")'), 'the settings to close');
    await connect(session);

    session = await restart();
    await screen.waitFor(session, '.pc-item', 'the list after the restart');
    assert.deepEqual((await invoke(session, 'get_rustdesk_path', {})).value, { path: home.chosen, exists: true });
    await connect(session);
  });

  test('a new window per connection, turned off in the settings, stays off after a restart', async (t) => {
    const home = await Home.create();
    const restart = restarterIn(t, home);
    const settingsFile = join(home.config, 'Halvorin Manager', 'settings.json');

    let session = await restart();
    await screen.register(session, 'operator-w', 'pass-1357');
    await screen.clickOn(session, '.sidebar-header button[title="설정"]');
    await waitFor(() => shownClient(session), 'the settings');
    await waitFor(async () => (await newWindowBox(session)) === true, 'the setting on at first');
    await screen.clickOn(session, '#settings-new-window');
    await waitFor(
      async () => (await invoke(session, 'get_client_options', {})).value?.newWindowPerConnection === false,
      'the setting off',
    );
    assert.equal(JSON.parse(await readFile(settingsFile, 'utf8')).new_window_per_connection, false);

    session = await restart();
    await screen.waitFor(session, '.sidebar-header', 'the screen after the restart');
    await screen.clickOn(session, '.sidebar-header button[title="설정"]');
    await waitFor(() => shownClient(session), 'the settings after the restart');
    await waitFor(async () => (await newWindowBox(session)) === false, 'the setting shown off');
  });
});
