// The connection actions, export and import, on the real back end with the fake client.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';

import { choosersAnswering, fileInHome } from './support/choosers.mjs';
import { SESSION_START_COMMANDS, usePageHarness } from './support/harness.mjs';
import { record } from './support/records.mjs';

const withPage = usePageHarness();

const THREE = [
  { id: 'p1', name: 'alpha', rustdesk_id: '111 222 333', password: 'secret' },
  { id: 'p2', name: 'beta', rustdesk_id: '444555666' },
  { id: 'p3', name: '감마', rustdesk_id: '777' },
];
const seedThree = (backend) => backend.call('load_config', { json: JSON.stringify(THREE.map(record)) });

// The argument lists the fake client has logged, once `count` of them are there; each client
// writes its line when it has started, a moment after the command returned.
async function clientLaunches(backend, count) {
  const deadline = Date.now() + 5000;
  for (;;) {
    const text = await readFile(backend.clientLog, 'utf8').catch(() => '');
    const launches = text
      .split('\n')
      .filter((line) => line !== '')
      .map((line) => JSON.parse(line));
    if (launches.length >= count || Date.now() > deadline) {
      return launches;
    }
    await new Promise((done) => setTimeout(done, 20));
  }
}

test('connect and disconnect one PC move the status and the counts', async () => {
  await withPage(
    async ({ main, backend }) => {
      await main.select('alpha');
      assert.deepEqual(await main.counts(), { online: 0, offline: 3, errors: null });

      await main.connectSelected();
      assert.equal(await main.detailStatus.innerText(), '연결됨');
      assert.deepEqual(await main.counts(), { online: 1, offline: 2, errors: null });
      assert.match(await main.infoValue('마지막 연결'), /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
      assert.equal(await main.activeItem.getAttribute('class'), 'pc-item connected active');
      const launches = await clientLaunches(backend, 1);
      assert.equal(launches.length, 1);
      assert.ok(launches[0].includes('--connect') && launches[0].includes('111222333'), JSON.stringify(launches));

      await main.disconnectSelected();
      assert.equal(await main.detailStatus.innerText(), '연결 안 됨');
      assert.deepEqual(await main.counts(), { online: 0, offline: 3, errors: null });
    },
    { seed: seedThree },
  );
});

test('connect all and disconnect all cover every PC', async () => {
  await withPage(
    async ({ main, page }) => {
      await main.clickToolbar('전체 연결');
      await page.waitForFunction(() => document.querySelectorAll('.pc-item.connected').length === 3);
      assert.deepEqual(await main.counts(), { online: 3, offline: 0, errors: null });
      assert.equal((await page.locator('.sidebar-stats .stat').first().innerText()).trim(), '3 온라인');

      await main.clickToolbar('전체 해제');
      await page.waitForFunction(() => document.querySelectorAll('.pc-item.disconnected').length === 3);
      assert.deepEqual(await main.counts(), { online: 0, offline: 3, errors: null });
    },
    { seed: seedThree },
  );
});

test('a client that cannot be found shows as an error, counted and still connectable', async () => {
  await withPage(
    async ({ main, page, backend }) => {
      await backend.loseClient();
      await main.select('beta');
      await main.clickDetailButton('연결');
      await page.locator('.pc-item.error').waitFor();
      const expected = (await backend.call('get_connections')).find((entry) => entry.id === 'p2').status.Error;
      assert.equal(await main.detailStatus.innerText(), `오류: ${expected}`);
      assert.deepEqual(await main.counts(), { online: 0, offline: 2, errors: 1 });
      assert.equal(await page.locator('.detail-actions .btn-connect').innerText(), '연결');
    },
    { seed: seedThree },
  );
});

test('a failed file transfer is shown in an alert; a started one reloads nothing', async () => {
  await withPage(
    async ({ main, backend, calls }) => {
      await main.select('alpha');
      await main.clickDetailButton('파일 전송');
      await main.settle();
      const launches = await clientLaunches(backend, 1);
      assert.ok(launches.some((argv) => argv.includes('--file-transfer')), JSON.stringify(launches));
      assert.equal(calls.at(-1).command, 'start_file_transfer', 'no reload after a file transfer');
      assert.equal(main.dialogs.length, 0);

      await backend.loseClient();
      const failure = await backend.send('start_file_transfer', { id: 'p1' });
      assert.ok(typeof failure.error === 'string' && failure.error !== '');
      await main.clickDetailButton('파일 전송');
      const alert = await main.waitForDialog(1);
      assert.deepEqual(alert, { type: 'alert', message: `파일 전송 실행 실패: ${failure.error}` });
    },
    { seed: seedThree },
  );
});

test('delete asks first; cancel keeps the PC, confirm removes it and clears its selection', async () => {
  await withPage(
    async ({ main, calls }) => {
      await main.select('beta');

      main.answerNextDialog(false);
      await main.clickDetailButton('삭제');
      assert.deepEqual(await main.waitForDialog(1), {
        type: 'confirm',
        message: "'beta'을(를) 목록에서 삭제하시겠습니까?",
      });
      await main.settle();
      assert.equal(calls.filter((call) => call.command === 'remove_connection').length, 0);
      assert.equal(await main.item('beta').count(), 1);

      main.answerNextDialog(true);
      await main.page.evaluate(() => window.__remove('p1'));
      await main.waitForDialog(2);
      await main.item('alpha').waitFor({ state: 'detached' });
      assert.equal(await main.detailName.innerText(), 'beta', 'deleting another PC keeps the selection');

      main.answerNextDialog(true);
      await main.clickDetailButton('삭제');
      await main.item('beta').waitFor({ state: 'detached' });
      assert.equal(await main.emptyHeading.innerText(), 'PC를 선택하세요');
      assert.equal(await main.topBarTitle.innerText(), 'Halvorin Manager');

      main.answerNextDialog(false);
      await main.page.evaluate(() => window.__remove('unknown'));
      assert.equal((await main.waitForDialog(4)).message, '이 PC을(를) 목록에서 삭제하시겠습니까?');
    },
    { seed: seedThree },
  );
});

test('export offers halvorin-config.json holding exactly the back end text', async () => {
  await withPage(
    async ({ main, page, backend, calls }) => {
      const [download] = await Promise.all([page.waitForEvent('download'), main.clickTopBar('내보내기')]);
      assert.equal(download.suggestedFilename(), 'halvorin-config.json');
      const content = await readFile(await download.path(), 'utf8');
      assert.equal(content, await backend.call('save_config'));
      assert.ok(content.includes('감마'));
      assert.deepEqual(
        calls.map((call) => call.command),
        [...SESSION_START_COMMANDS, 'save_config'],
        'an export reloads nothing',
      );
    },
    { seed: seedThree },
  );
});

test('import loads the chosen JSON file, byte-order mark and all, and keeps the selection', async () => {
  const imported = [record({ id: 'i1', name: '가져온 PC', rustdesk_id: '999' })];
  const text = JSON.stringify(imported, null, 2);
  const chosen = { choose_import_path: [] };
  await withPage(
    async ({ main, calls, backend }) => {
      const path = await fileInHome(backend, 'halvorin-config.json', `\uFEFF${text}`);
      chosen.choose_import_path.push({ ok: path });
      await main.select('alpha');
      await main.clickTopBar('가져오기');
      await main.item('가져온 PC').waitFor();
      const load = calls.find((call) => call.command === 'load_config_file');
      assert.deepEqual(load.args, { path });
      assert.equal(calls.at(-1).command, 'get_connections');
      assert.equal(await main.detailName.innerText(), 'alpha');
      assert.equal((await main.listNames()).length, 4);
    },
    { seed: seedThree, answer: choosersAnswering(chosen) },
  );
});
