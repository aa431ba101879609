import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, readdir, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { closeRun, invoke, openRun, waitFor } from './program.js';
import { screen } from './screens.js';

async function filesIn(folder) {
  try {
    return (await readdir(folder)).sort();
  } catch {
    return [];
  }
}

describe('export and import in the window', () => {
  let home;
  let session;

  before(async () => ({ home, session } = await openRun()));
  after(() => closeRun({ home, session }));

  test('export saves halvorin-config.json into Downloads, readable by the operator only, then the next under a free name', async () => {
    const { value: record } = await invoke(session, 'add_connection', {
      name: '사무실 PC',
      rustdeskId: '123 456 789',
      password: 'secret',
      autoConnect: true,
    });
    const { value: exported } = await invoke(session, 'save_config', {});

    const names = ['halvorin-config.json', 'halvorin-config (1).json', 'halvorin-config (2).json'];
    for (let n = 1; n <= names.length; n++) {
      await session.executeAsync('window.__exportConfig().then(() => arguments[0]());');
      const saved = await waitFor(async () => {
        const files = await filesIn(home.downloads);
        return files.length === n && (await readFile(join(home.downloads, names[n - 1]), 'utf8').catch(() => ''));
      }, `export ${n} in ${home.downloads}`);
      assert.equal(saved, exported);
    }
    // Nothing left beside them of the private folder they were written in.
    assert.deepEqual(await filesIn(home.downloads), [...names].sort());
    for (const name of names) {
      // The program runs with umask 022 (scripts/e2e), which would leave a plain download 0644.
      assert.equal((await stat(join(home.downloads, name))).mode & 0o777, 0o600, name);
    }
    const [saved] = JSON.parse(await readFile(join(home.downloads, names[0]), 'utf8'));
    assert.deepEqual(
      [saved.id, saved.name, saved.rustdesk_id, saved.password],
      [record.id, '사무실 PC', '123 456 789', 'secret'],
    );
  });
});

// Under automation the window's file choosers answer with the file that this variable names,
// fixed for the run: one run for a JSON file, one for a CSV file.
async function runChoosing(name) {
  const folder = await mkdtemp(join(tmpdir(), 'halvorin-e2e-chosen-'));
  const chosen = join(folder, name);
  const run = await openRun([`HALVORIN_AUTOMATION_CHOSEN_FILE=${chosen}`]);
  return { ...run, folder, chosen };
}

async function closeChoosing(run) {
  await closeRun(run);
  await rm(run.folder, { recursive: true, force: true });
}

const names = async (session) => (await invoke(session, 'get_connections', {})).value.map((c) => c.name);
// The top bar's buttons call these; nobody is signed in here, so the main screen is not drawn,
// but the dialogs open over whatever screen shows.
const click = (session, handler) => session.execute(`window.${handler}(); return true;`);
const text = (session, css) =>
  session.execute('const found = document.querySelector(arguments[0]); return found ? found.textContent : null;', css);

describe('a JSON file chosen in the window', () => {
  let run;
  before(async () => (run = await runChoosing('with-bom.json')));
  after(() => closeChoosing(run));

  test('가져오기 loads the records of the chosen file, which starts with a byte-order mark', async () => {
    const { session, chosen } = run;
    const imported = {
      id: 'e2e-imported-1',
      name: '서버실',
      rustdesk_id: '987 654 321',
      password: null,
      auto_connect: true,
      status: 'Disconnected',
      reconnect_attempts: 0,
      last_connected: null,
    };
    await writeFile(chosen, '\uFEFF' + JSON.stringify([imported], null, 2));
    await click(session, '__importConfig');
    await waitFor(async () => (await names(session)).includes('서버실'), 'the imported PC');
  });
});

describe('a CSV file chosen in the window', () => {
  let run;
  before(async () => (run = await runChoosing('목록.csv')));
  after(() => closeChoosing(run));

  test('가져오기 shows the dry run, updates on request; CSV로 내보내기 writes the file back; RustDesk에서 가져오기 adds', async () => {
    const { session, chosen, home } = run;
    await invoke(session, 'add_connection', {
      name: '본사',
      rustdeskId: '111 222 333',
      password: 'secret',
      autoConnect: true,
    });
    await writeFile(
      chosen,
      'name,rustdesk_id,password\r\n"창고, 1층",777 888 999,pw\r\n바뀐 본사,111222333,\r\n이름만,,\r\n',
    );
    await click(session, '__importConfig');
    await screen.waitFor(session, '#csv-import-summary', 'the import dialog');
    assert.equal(await text(session, '#csv-import-file'), '목록.csv');
    assert.equal(await text(session, '#csv-import-summary'), '새 PC 1개를 추가합니다.');
    assert.equal(await text(session, '#csv-import-refused li'), '줄 4: RustDesk ID가 비어 있습니다');
    assert.equal(await text(session, '#csv-import-duplicates li'), '줄 3: 111222333');
    assert.deepEqual(await names(session), ['본사'], 'nothing imported yet');

    await screen.clickOn(session, '#csv-import-update');
    await waitFor(async () => (await text(session, '#csv-import-summary'))?.includes('갱신'), 'the update report');
    await screen.clickOn(session, '#csv-import-submit');
    await waitFor(async () => (await text(session, '#csv-import-summary')) === null, 'the dialog to close');
    assert.deepEqual(await names(session), ['바뀐 본사', '창고, 1층']);

    await click(session, '__exportCsv');
    await screen.waitFor(session, '#csv-export-passwords', 'the export dialog');
    await screen.clickOn(session, '#csv-export-passwords');
    await screen.clickOn(session, '#csv-export-submit');
    const expected =
      '\uFEFF"name","rustdesk_id","password","auto_connect","tags"\r\n' +
      '"바뀐 본사","111 222 333","secret","false",""\r\n"창고, 1층","777 888 999","pw","false",""\r\n';
    await waitFor(async () => (await readFile(chosen, 'utf8')) === expected, 'the exported file');
    assert.equal((await stat(chosen)).mode & 0o777, 0o600, 'passwords for the operator only');
    assert.equal(await text(session, '#csv-export-submit'), null, 'the dialog closed');

    const peers = join(home.config, 'rustdesk', 'peers');
    await mkdir(peers, { recursive: true });
    await writeFile(join(peers, '555000111.toml'), "[options]\nalias = '연구실'\n[info]\nplatform = 'Linux'\n");
    await writeFile(join(peers, '777888999.toml'), '');
    await click(session, '__importFromClient');
    await screen.waitFor(session, '#peers-list', 'the client PCs');
    assert.deepEqual(
      await session.execute(
        'return [...document.querySelectorAll("#peers-list input")].map((box) => [box.dataset.id, box.checked, box.disabled]);',
      ),
      [
        ['555000111', true, false],
        ['777888999', false, true],
      ],
    );
    await screen.clickOn(session, '#peers-submit');
    await waitFor(async () => (await names(session)).includes('연구실'), 'the PC from the client');
  });
});
