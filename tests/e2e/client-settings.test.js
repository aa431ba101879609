// The client path chosen in the settings of the real window: the window's own file chooser
// (answered, under automation, by HALVORIN_AUTOMATION_CHOSEN_FILE), the back end's check,
// settings.json, and the remembered client after a restart.
import assert from 'node:assert/strict';
import { chmod, copyFile, mkdir, mkdtemp, readFile, readdir, readlink, realpath } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { AccountService, builtInPort, serviceUnavailable } from './account-service.js';
import { Home, fakeClient, invoke, processEnded, startProgram, stopProgram, waitFor } from './program.js';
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

// Running processes of the program file `executable` whose command line holds `marker`.
async function clientsOf(executable, marker) {
  const found = [];
  for (const entry of await readdir('/proc')) {
    try {
      if (!/^\d+$/.test(entry) || (await readlink(`/proc/${entry}/exe`)) !== executable) {
        continue;
      }
      const words = (await readFile(`/proc/${entry}/cmdline`, 'utf8')).split('\0');
      if (words.includes(marker) && !(await processEnded(Number(entry)))) {
        found.push(Number(entry));
      }
    } catch {
      // Ended while we looked, or not ours to read.
    }
  }
  return found;
}

const shownClient = (session) =>
  session.execute(`
    const status = document.getElementById('settings-status');
    return status && status.textContent !== ''
      ? { path: document.getElementById('settings-path').textContent, status: status.textContent }
      : null;`);

const suite = 'the client path chosen in the window';
describe(suite, { skip: await serviceUnavailable(builtInPort) }, () => {
  let accounts;

  before(async () => {
    accounts = await AccountService.start(builtInPort);
  });

  after(async () => {
    await accounts?.stop();
  });

  test('a client chosen from the gear is used at once and again after a restart', async (t) => {
    const home = await ChoosingHome.create();
    const runs = [];
    t.after(async () => {
      await Promise.all(runs.map((run) => stopProgram(run)));
      await home.remove();
    });
    const restart = async () => {
      if (runs.length > 0) {
        await stopProgram(runs.at(-1));
      }
      runs.push(await startProgram(home));
      return runs.at(-1);
    };
    const connect = async (session) => {
      await screen.select(session, '사무실');
      await screen.clickOn(session, '.detail-actions .btn-connect');
      await screen.waitForStatus(session, '연결됨');
      const executable = await realpath(home.chosen);
      await waitFor(async () => (await clientsOf(executable, 'e2e300400500')).length === 1, 'the chosen client to run');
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
});
