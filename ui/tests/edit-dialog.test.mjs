// Editing a PC and the warning of a RustDesk ID already in the list, in headless Chromium on the
// real back end.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { usePageHarness } from './support/harness.mjs';
import { record } from './support/records.mjs';

const withPage = usePageHarness();

const seed = (records) => (backend) => backend.call('load_config', { json: JSON.stringify(records) });
const sent = (calls, command) => calls.filter((call) => call.command === command).map((call) => call.args);
const TWO = [
  record({ id: 'a', name: '사무실 PC', rustdesk_id: '111 222 333', password: 'secret', auto_connect: false }),
  record({ id: 'b', name: 'Server Room', rustdesk_id: '444555666' }),
];

test('편집 opens the dialog filled in; 저장 keeps, replaces or clears the password and keeps the PC in place', async () => {
  await withPage(
    async ({ main, page, calls, backend, requests, answered }) => {
      await main.select('사무실 PC');
      await main.connectSelected();
      await main.disconnectSelected();
      const lastConnected = await main.infoValue('마지막 연결');
      await main.openEditDialog();
      assert.deepEqual(await main.dialogFields(), {
        title: 'PC 편집',
        submit: '저장',
        name: '사무실 PC',
        rustdeskId: '111 222 333',
        password: '',
        clearPassword: false,
        autoConnect: false,
        warning: '',
        error: '',
      });
      await page.fill('#add-name', ' 사무실 PC 2 ');
      await page.setChecked('#add-auto-connect', true);
      await main.submitAddDialog();
      await main.overlay.waitFor({ state: 'detached' });

      await main.openEditDialog();
      await page.fill('#add-password', 'new one');
      await main.submitAddDialog();
      await main.overlay.waitFor({ state: 'detached' });

      await main.openEditDialog();
      await page.fill('#add-password', 'typed, then cleared');
      await page.check('#add-clear-password');
      assert.equal(await page.inputValue('#add-password'), '', 'ticking empties the field');
      assert.equal(await page.isDisabled('#add-password'), true);
      await main.submitAddDialog();
      await main.overlay.waitFor({ state: 'detached' });

      assert.deepEqual(sent(calls, 'update_connection'), [
        { id: 'a', name: '사무실 PC 2', rustdeskId: '111 222 333', autoConnect: true },
        { id: 'a', name: '사무실 PC 2', rustdeskId: '111 222 333', autoConnect: true, password: 'new one' },
        { id: 'a', name: '사무실 PC 2', rustdeskId: '111 222 333', autoConnect: true, clearPassword: true },
      ]);
      assert.deepEqual(await main.listNames(), ['사무실 PC 2', 'Server Room'], 'in its place');
      assert.equal(await main.activeName(), '사무실 PC 2');
      assert.equal(await main.infoValue('비밀번호'), '미설정');
      assert.equal(await main.infoValue('자동 재연결'), '사용');
      assert.equal(await main.infoValue('마지막 연결'), lastConnected, 'its history kept');
      const stored = (await backend.call('get_connections')).find((pc) => pc.id === 'a');
      assert.equal(stored.password, null);
      // The account gets the change like any other.
      await answered();
      const pushes = requests.filter((request) => request.path === '/connections/sync');
      assert.ok(JSON.parse(pushes.at(-1).body).connections.some((pc) => pc.name === '사무실 PC 2'));
    },
    { seed: seed(TWO) },
  );
});

test('a refused edit shows the back end text and keeps the dialog: no other ID while the session runs', async () => {
  await withPage(
    async ({ main, page }) => {
      await main.select('Server Room');
      await main.connectSelected();
      await main.openEditDialog();
      await page.fill('#add-rustdesk-id', '999 888 777');
      await main.submitAddDialog();
      await page.locator('#add-error:not(:empty)').waitFor();
      const { error, rustdeskId } = await main.dialogFields();
      assert.match(error, /RustDesk ID/);
      assert.equal(rustdeskId, '999 888 777', 'what was typed stays');
      assert.equal(await page.locator('#add-error').getAttribute('role'), 'alert');
      assert.equal(await main.infoValue('RustDesk ID'), '444555666');
    },
    { seed: seed(TWO) },
  );
});

test('an ID already in the list, blanks aside, is said under its field and goes on the second press', async () => {
  await withPage(
    async ({ main, page, calls }) => {
      const cases = [
        // Adding: the same ID written with other blanks.
        { open: () => main.openAddDialog(), fill: { name: '새 PC', rustdeskId: '111222 333' }, holder: '사무실 PC', command: 'add_connection' },
        // Editing: another PC's ID; its own ID warns of nothing.
        { open: () => main.select('Server Room').then(() => main.openEditDialog()), fill: { rustdeskId: ' 111 222 333 ' }, holder: '사무실 PC', command: 'update_connection' },
      ];
      // A PC's own ID, unchanged, says nothing.
      await main.select('사무실 PC');
      await main.openEditDialog();
      await main.submitAddDialog();
      await main.overlay.waitFor({ state: 'detached' });
      calls.length = 0;

      for (const { open, fill, holder, command } of cases) {
        await open();
        if (fill.name) {
          await page.fill('#add-name', fill.name);
        }
        await page.fill('#add-rustdesk-id', '111 0');
        await page.fill('#add-rustdesk-id', fill.rustdeskId);
        await main.submitAddDialog();
        await page.locator('#add-rustdesk-id-warning:not(:empty)').waitFor();
        assert.equal((await main.dialogFields()).warning, `이미 목록에 있는 ID입니다: ${holder}`);
        assert.equal(sent(calls, command).length, 0, `${command}: not sent on the first press`);

        // Another ID needs its own warning.
        await page.fill('#add-rustdesk-id', '444 555 666');
        assert.equal((await main.dialogFields()).warning, '');
        await page.fill('#add-rustdesk-id', fill.rustdeskId);
        await main.submitAddDialog();
        await page.locator('#add-rustdesk-id-warning:not(:empty)').waitFor();
        await main.submitAddDialog();
        await main.overlay.waitFor({ state: 'detached' });
        assert.equal(sent(calls, command).length, 1, `${command}: sent on the second press`);
      }

    },
    { seed: seed(TWO) },
  );
});
