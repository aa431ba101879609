// Importing a JSON or CSV file, exporting a CSV file and adding the PCs that the installed
// client remembers, on the real back end; the window shell's choosers are answered by the test.
import assert from 'node:assert/strict';
import { mkdir, readFile, stat, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { choosersAnswering, fileInHome } from './support/choosers.mjs';
import { SESSION_START_COMMANDS, usePageHarness, waitUntil } from './support/harness.mjs';
import { record } from './support/records.mjs';

const withPage = usePageHarness();

const seedList = (records) => (backend) => backend.call('load_config', { json: JSON.stringify(records) });
const LIST = [
  record({ id: 'a', name: '본사', rustdesk_id: '111 222 333', password: 'old' }),
  record({ id: 'b', name: '지점', rustdesk_id: '444555666' }),
];
// The list is asked for what changed since the revision the page holds, whichever that is.
const REVISION = 'a revision';
const shownArgs = (args) => (Number.isInteger(args?.since) && args.since > 0 ? { ...args, since: REVISION } : args);
const after = (calls, count) => calls.slice(count).map(({ command, args }) => ({ command, args: shownArgs(args) }));
const namesIn = (records) => records.map((entry) => entry.name);

// Two new PCs, one already in the list (blanks aside), one repeated, an empty row and two
// refused rows.
const CSV =
  'Name;RustDesk_ID;Password;auto_connect\r\n' +
  '"창고, 1층";777 888 999;pw1;예\r\n' +
  'Renamed;111222333;new;no\r\n' +
  ';;;\r\n' +
  'No id;;x;yes\r\n' +
  'Lab;123;;1\r\n' +
  'Lab again;123;;0\r\n' +
  'Bad flag;555;;maybe\r\n';

class ImportDialog {
  constructor(page) {
    this.page = page;
    this.dialog = page.getByRole('dialog', { name: 'CSV 가져오기' });
    this.update = page.getByRole('checkbox', { name: '이미 있는 PC를 파일의 내용으로 갱신' });
    this.submit = this.dialog.getByRole('button', { name: '가져오기', exact: true });
    this.cancel = this.dialog.getByRole('button', { name: '취소' });
  }

  async shown() {
    return this.page.evaluate(() => {
      const lines = (id) => [...document.querySelectorAll(`#${id} li`)].map((item) => item.textContent);
      return {
        file: document.getElementById('csv-import-file').textContent,
        summary: document.getElementById('csv-import-summary')?.textContent ?? null,
        refused: lines('csv-import-refused'),
        duplicates: lines('csv-import-duplicates'),
        error: document.getElementById('csv-import-error').textContent,
        canImport: !document.getElementById('csv-import-submit')?.disabled,
      };
    });
  }
}

test('a CSV import shows its dry run, imports on 가져오기 with the choice to update, and pushes', async () => {
  const answers = { choose_import_path: [] };
  await withPage(
    async ({ main, page, backend, calls, requests, answered }) => {
      const path = await fileInHome(backend, 'pcs.csv', CSV);
      answers.choose_import_path.push({ ok: path });
      const sent = calls.length;
      await main.clickTopBar('가져오기');
      const dialog = new ImportDialog(page);
      await dialog.dialog.waitFor();
      assert.deepEqual(await dialog.shown(), {
        file: 'pcs.csv',
        summary: '새 PC 2개를 추가합니다.',
        refused: ['줄 5: RustDesk ID가 비어 있습니다', '줄 8: auto_connect 값을 알 수 없습니다: maybe'],
        duplicates: ['줄 3: 111222333', '줄 7: 123'],
        error: '',
        canImport: true,
      });
      assert.deepEqual(after(calls, sent), [
        { command: 'choose_import_path', args: {} },
        { command: 'import_csv', args: { path, update: false, dry_run: true } },
        { command: 'import_csv', args: { path, update: true, dry_run: true } },
      ]);
      assert.deepEqual(namesIn(await backend.call('get_connections')), ['본사', '지점'], 'a dry run changes nothing');

      await dialog.update.check();
      await page.locator('#csv-import-summary', { hasText: '갱신' }).waitFor();
      const updating = await dialog.shown();
      assert.equal(updating.summary, '새 PC 2개를 추가합니다, 이미 있는 PC 1개를 갱신합니다.');
      assert.deepEqual(updating.duplicates, ['줄 7: 123'], 'a row repeated in the file is still skipped');
      const pushesBefore = requests.filter((request) => request.path === '/connections/sync').length;
      await dialog.submit.click();
      await dialog.dialog.waitFor({ state: 'detached' });
      await main.item('창고, 1층').waitFor();
      assert.deepEqual(after(calls, sent).slice(3), [
        { command: 'import_csv', args: { path, update: true, dry_run: false } },
        { command: 'get_connections', args: { since: REVISION } },
      ]);
      const list = await backend.call('get_connections');
      assert.deepEqual(namesIn(list), ['Renamed', '지점', '창고, 1층', 'Lab']);
      assert.equal(list[0].id, 'a', 'the PC updated keeps its id');
      assert.equal(list[0].password, 'new');
      assert.deepEqual(await main.listNames(), namesIn(list));
      await waitUntil(
        () => requests.filter((request) => request.path === '/connections/sync').length > pushesBefore,
        'the push after the import',
      );
      await answered();
    },
    { seed: seedList(LIST), answer: choosersAnswering(answers) },
  );
});

test('a cancelled CSV import changes nothing; a file that cannot be read says why; a cancelled chooser asks nothing', async () => {
  const answers = { choose_import_path: [] };
  await withPage(
    async ({ main, page, backend, calls, requests }) => {
      const path = await fileInHome(backend, 'PCS.CSV', CSV);
      const broken = await fileInHome(backend, 'broken.csv', 'name,password\r\nx,y\r\n');
      const repeats = await fileInHome(backend, 'repeats.csv', 'name,id\r\nA,900\r\nB,9 00\r\n');
      answers.choose_import_path.push({ ok: path }, { ok: null }, { ok: repeats }, { ok: broken });
      const dialog = new ImportDialog(page);
      const pushes = () => requests.filter((request) => request.path === '/connections/sync').length;
      const pushed = pushes();

      await main.clickTopBar('가져오기');
      await dialog.dialog.waitFor();
      assert.equal((await dialog.shown()).file, 'PCS.CSV', 'the extension in either case');
      await dialog.update.check();
      await page.locator('#csv-import-summary', { hasText: '갱신' }).waitFor();
      await dialog.cancel.click();
      await dialog.dialog.waitFor({ state: 'detached' });
      assert.equal(
        await page.evaluate(() => document.activeElement?.textContent),
        '가져오기',
        'the focus goes back to the button',
      );

      const sent = calls.length;
      await main.clickTopBar('가져오기');
      await waitUntil(() => calls.length > sent, 'the second chooser');
      await page.waitForTimeout(200);
      assert.deepEqual(after(calls, sent), [{ command: 'choose_import_path', args: { current: path } }]);

      await main.clickTopBar('가져오기');
      await dialog.dialog.waitFor();
      assert.equal(await dialog.update.count(), 0, 'no PC of the list to update: a repeat in the file is not one');
      await dialog.cancel.click();
      await dialog.dialog.waitFor({ state: 'detached' });

      await main.clickTopBar('가져오기');
      await dialog.dialog.waitFor();
      const unreadable = await dialog.shown();
      assert.ok(unreadable.error.startsWith('파일을 읽지 못했습니다: '), unreadable.error);
      assert.equal(await dialog.submit.count(), 0, 'nothing to go ahead with');
      await page.keyboard.press('Escape');
      await dialog.dialog.waitFor({ state: 'detached' });

      assert.ok(!calls.some((call) => call.command === 'import_csv' && call.args.dry_run !== true), 'only dry runs');
      assert.deepEqual(namesIn(await backend.call('get_connections')), ['본사', '지점']);
      assert.equal(pushes(), pushed);
    },
    { seed: seedList(LIST), answer: choosersAnswering(answers) },
  );
});

test('CSV로 내보내기 writes the list without passwords unless 비밀번호 포함 is ticked, then only for the operator', async () => {
  const answers = { choose_csv_export_path: [] };
  await withPage(
    async ({ main, page, backend, calls }) => {
      const plain = join(backend.home, '목록.csv');
      const secret = join(backend.home, 'with-passwords.csv');
      answers.choose_csv_export_path.push({ ok: null }, { ok: plain }, { ok: secret });
      const dialog = page.getByRole('dialog', { name: 'CSV로 내보내기' });
      const passwords = page.getByRole('checkbox', { name: '비밀번호 포함' });
      const save = dialog.getByRole('button', { name: '저장할 곳 선택...' });

      await main.clickTopBar('CSV로 내보내기');
      await dialog.waitFor();
      assert.equal(await passwords.isChecked(), false, 'unticked at first');
      await save.click();
      await waitUntil(() => calls.some((call) => call.command === 'choose_csv_export_path'), 'the chooser');
      await page.waitForFunction(() => !document.getElementById('csv-export-submit').disabled);
      assert.equal(await dialog.count(), 1, 'a cancelled chooser leaves the dialog open');
      await save.click();
      await dialog.waitFor({ state: 'detached' });
      const text = await readFile(plain, 'utf8');
      assert.equal(
        text,
        '\uFEFF"name","rustdesk_id","password","auto_connect","tags"\r\n' +
          '"본사","111 222 333","","true",""\r\n"지점","444555666","","true",""\r\n',
      );

      await main.clickTopBar('CSV로 내보내기');
      await dialog.waitFor();
      assert.equal(await passwords.isChecked(), false, 'unticked again');
      await passwords.check();
      await save.click();
      await dialog.waitFor({ state: 'detached' });
      assert.ok((await readFile(secret, 'utf8')).includes('"본사","111 222 333","old","true",""'));
      assert.equal((await stat(secret)).mode & 0o077, 0, 'no one else may read the passwords');
      assert.deepEqual(
        calls.filter((call) => call.command.includes('csv')).map(({ command, args }) => ({ command, args })),
        [
          { command: 'choose_csv_export_path', args: {} },
          { command: 'choose_csv_export_path', args: {} },
          { command: 'export_csv', args: { path: plain, passwords: false } },
          { command: 'choose_csv_export_path', args: { current: plain } },
          { command: 'export_csv', args: { path: secret, passwords: true } },
        ],
      );
      assert.ok(
        !calls.slice(SESSION_START_COMMANDS.length).some((call) => call.command === 'get_connections'),
        'an export reloads nothing',
      );
    },
    { seed: seedList(LIST), answer: choosersAnswering(answers) },
  );
});

test('a refused export says why in the dialog and keeps it open', async () => {
  const answers = { choose_csv_export_path: [] };
  await withPage(
    async ({ main, page, backend }) => {
      answers.choose_csv_export_path.push({ ok: join(backend.home, 'no such folder', 'pcs.csv') });
      await main.clickTopBar('CSV로 내보내기');
      await page.getByRole('button', { name: '저장할 곳 선택...' }).click();
      await page.locator('#csv-export-error', { hasText: '내보내지 못했습니다: CSV 파일을 쓸 수 없습니다' }).waitFor();
      assert.equal(await page.getByRole('dialog', { name: 'CSV로 내보내기' }).count(), 1);
    },
    { seed: seedList(LIST), answer: choosersAnswering(answers) },
  );
});

// Peer files as the client writes them, one per ID, in its settings folder below the home's.
async function writePeers(backend, peers) {
  const folder = join(backend.home, 'config', 'rustdesk', 'peers');
  await mkdir(folder, { recursive: true });
  for (const [id, text] of Object.entries(peers)) {
    await writeFile(join(folder, `${id}.toml`), text);
  }
}

test('RustDesk에서 가져오기 lists the client PCs, those in the list marked, and adds the ticked ones', async () => {
  await withPage(
    async ({ main, page, backend, calls, requests, answered }) => {
      await writePeers(backend, {
        111222333: "[info]\nhostname = 'head-office'\n",
        '987654321': "[options]\nalias = '창고'\n[info]\nusername = 'kim'\nhostname = 'store'\nplatform = 'Windows'\n",
        555000111: "[info]\nhostname = 'lab'\nplatform = 'Linux'\n",
        '000111222': '',
      });
      const dialog = page.getByRole('dialog', { name: 'RustDesk에서 가져오기' });
      await main.clickToolbar('RustDesk에서 가져오기');
      await dialog.waitFor();
      const rows = await page.evaluate(() =>
        [...document.querySelectorAll('#peers-list li')].map((row) => {
          const box = row.querySelector('input');
          return [row.querySelector('label').textContent, box.checked, box.disabled];
        }),
      );
      assert.deepEqual(rows, [
        ['000111222000111222', true, false],
        ['head-office111222333 · head-office · 이미 목록에 있음', false, true],
        ['lab555000111 · lab · Linux', true, false],
        ['창고987654321 · kim@store · Windows', true, false],
      ]);
      await page.getByRole('checkbox', { name: 'lab' }).uncheck();
      const sent = calls.length;
      const pushes = requests.length;
      await dialog.getByRole('button', { name: '선택한 PC 추가' }).click();
      await dialog.waitFor({ state: 'detached' });
      await main.item('창고').waitFor();
      assert.deepEqual(after(calls, sent), [
        { command: 'add_client_peers', args: { ids: ['000111222', '987654321'] } },
        { command: 'get_connections', args: { since: REVISION } },
      ]);
      const list = await backend.call('get_connections');
      assert.deepEqual(namesIn(list), ['본사', '지점', '000111222', '창고']);
      assert.equal(list[3].password, null);
      await waitUntil(() => requests.length > pushes, 'the push after the add');
      await answered();

      // Nothing left to add: the button waits for a tick.
      await main.clickToolbar('RustDesk에서 가져오기');
      await dialog.waitFor();
      const submit = dialog.getByRole('button', { name: '선택한 PC 추가' });
      assert.equal(await submit.isDisabled(), false, 'lab is still ticked');
      await page.getByRole('checkbox', { name: 'lab' }).uncheck();
      assert.equal(await submit.isDisabled(), true);
      await dialog.getByRole('button', { name: '취소' }).click();
      await dialog.waitFor({ state: 'detached' });
    },
    { seed: seedList(LIST) },
  );
});

test('a client that remembers no PC says so', async () => {
  await withPage(async ({ main, page }) => {
    const dialog = page.getByRole('dialog', { name: 'RustDesk에서 가져오기' });
    await main.clickToolbar('RustDesk에서 가져오기');
    await dialog.getByText('RustDesk에 저장된 PC가 없습니다.').waitFor();
    assert.equal(await dialog.getByRole('button').allInnerTexts().then((labels) => labels.join()), '닫기');
  });
});

test('at the starting window size, signed in, every button of the top bar and the toolbar shows whole', async () => {
  await withPage(
    async ({ page }) => {
      const outside = await page.evaluate(() =>
        [...document.querySelectorAll('.top-bar-actions > *, .sidebar-toolbar button')]
          .filter((element) => {
            const box = element.getBoundingClientRect();
            return box.left < 0 || box.right > window.innerWidth || element.scrollWidth > element.clientWidth;
          })
          .map((element) => element.textContent),
      );
      assert.deepEqual(outside, []);
      assert.ok(await page.evaluate(() => document.querySelector('.top-bar-left h2').clientWidth >= 80), 'room for the title');
    },
    { seed: seedList(LIST) },
  );
});
