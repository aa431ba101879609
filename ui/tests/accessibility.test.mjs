// The automated accessibility check on each screen and dialog, in headless Chromium on the real
// back end: no finding of impact serious or critical.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { seriousFindings } from './support/accessibility.mjs';
import { choosersAnswering, fileInHome } from './support/choosers.mjs';
import { usePageHarness } from './support/harness.mjs';
import { record } from './support/records.mjs';

const withPage = usePageHarness();

const PCS = [
  record({ id: 'a', name: '사무실 PC', rustdesk_id: '111 222 333', password: 'pw' }),
  record({ id: 'b', name: 'Server Room', rustdesk_id: '444555666' }),
  record({ id: 'c', name: '서버실', rustdesk_id: '777 888 999' }),
];

const seed = (records) => (backend) => backend.call('load_config', { json: JSON.stringify(records) });

async function assertClean(page, what) {
  assert.deepEqual(await seriousFindings(page), [], what);
}

test('the sign-in and registration screens', async () => {
  await withPage(
    async ({ main, page }) => {
      await main.waitForSignInScreen('login');
      await assertClean(page, 'sign-in');
      await main.submitSignIn('login');
      await main.signInErrorText('login');
      assert.equal(await main.signInError('login').getAttribute('role'), 'alert', 'the error is announced');
      await assertClean(page, 'sign-in with its error');
      await main.followSignInLink('login');
      await main.waitForSignInScreen('reg');
      await assertClean(page, 'registration');
    },
    { account: null },
  );
});

test('the main screen: empty, with a list and a card, with a long list, and its notice', async () => {
  await withPage(async ({ main, page }) => {
    await assertClean(page, 'an empty list');
  });
  await withPage(
    async ({ main, page }) => {
      await assertClean(page, 'a list, nothing selected');
      await main.select('사무실 PC');
      await main.connectSelected();
      await assertClean(page, 'a connected PC selected');
      await main.search('없는 PC');
      await assertClean(page, 'a search that finds nothing');
    },
    { seed: seed(PCS) },
  );
  const many = Array.from({ length: 300 }, (_, index) => record({ id: `pc-${index}`, name: `PC ${index}` }));
  await withPage(
    async ({ main, page }) => {
      await main.select('PC 3');
      await assertClean(page, 'a long list drawn a window at a time');
    },
    { seed: seed(many) },
  );
});

test('the add, edit, delete and settings dialogs', async () => {
  await withPage(
    async ({ main, page }) => {
      await main.openAddDialog();
      await assertClean(page, 'the add dialog');
      await main.fillAddDialog({ name: '또 하나', rustdeskId: '111222333' });
      await main.submitAddDialog();
      await page.locator('#add-rustdesk-id-warning', { hasText: '이미 목록에 있는 ID입니다' }).waitFor();
      await assertClean(page, 'the add dialog with its warning');
      await page.keyboard.press('Escape');

      await main.select('Server Room');
      await main.openEditDialog();
      await assertClean(page, 'the edit dialog');
      await page.keyboard.press('Escape');

      await main.list.focus();
      await page.keyboard.press('Delete');
      await main.question.waitFor();
      await assertClean(page, 'the question before a delete');
      await page.keyboard.press('Escape');

      await page.locator('.sidebar-header button[aria-label="설정"]').click();
      await page.locator('#settings-path').filter({ hasNotText: '불러오는 중' }).waitFor();
      await assertClean(page, 'the settings dialog');
      for (const line of ['#settings-error', '#add-error', '#add-rustdesk-id-warning']) {
        if (line === '#add-error') {
          await page.keyboard.press('Escape');
          await main.openAddDialog();
        }
        assert.equal(await page.locator(line).getAttribute('role'), 'alert', `${line} is announced`);
      }
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'ko');
    },
    { seed: seed(PCS) },
  );
});

test('the CSV import, CSV export and client PCs dialogs', async () => {
  const chosen = { choose_import_path: [] };
  await withPage(
    async ({ main, page, backend }) => {
      const csv = 'name,id\r\n사무실 PC,111 222 333\r\n새 PC,123\r\n,\r\n이름만,\r\n';
      chosen.choose_import_path.push({ ok: await fileInHome(backend, 'pcs.csv', csv) });
      await main.clickTopBar('가져오기');
      await page.locator('#csv-import-refused').waitFor();
      await assertClean(page, 'the CSV import with refused rows and duplicates');
      await page.getByRole('checkbox', { name: '이미 있는 PC를 파일의 내용으로 갱신' }).check();
      await page.locator('#csv-import-summary', { hasText: '갱신' }).waitFor();
      await assertClean(page, 'the CSV import updating the PCs in the list');
      await page.keyboard.press('Escape');

      chosen.choose_import_path.push({ ok: await fileInHome(backend, 'broken.csv', 'name\r\nx\r\n') });
      await main.clickTopBar('가져오기');
      await page.locator('#csv-import-error').filter({ hasText: '파일을 읽지 못했습니다' }).waitFor();
      await assertClean(page, 'a CSV file that cannot be read');
      await page.keyboard.press('Escape');

      await main.clickTopBar('CSV로 내보내기');
      await page.getByRole('dialog', { name: 'CSV로 내보내기' }).waitFor();
      await assertClean(page, 'the CSV export');
      await page.keyboard.press('Escape');

      await main.clickToolbar('RustDesk에서 가져오기');
      await page.getByText('RustDesk에 저장된 PC가 없습니다.').waitFor();
      await assertClean(page, 'a client that remembers no PC');
      await page.keyboard.press('Escape');

      const peers = join(backend.home, 'config', 'rustdesk', 'peers');
      await mkdir(peers, { recursive: true });
      await writeFile(join(peers, '111222333.toml'), "[info]\nhostname = 'office'\n");
      await writeFile(join(peers, '987654321.toml'), "[options]\nalias = '창고'\n[info]\nplatform = 'Windows'\n");
      await main.clickToolbar('RustDesk에서 가져오기');
      await page.locator('#peers-list').waitFor();
      await assertClean(page, 'the client PCs, one of them in the list');
    },
    { seed: seed(PCS), answer: choosersAnswering(chosen) },
  );
});

test('the tag panel with a filter, several PCs selected, the tag dialog and the bulk question', async () => {
  await withPage(
    async ({ main, page }) => {
      await main.clickTag('본점');
      await main.anyTagSwitch.click();
      await assertClean(page, 'the tag panel with a tag chosen');
      await main.select('사무실 PC');
      await main.item('서버실').click({ modifiers: ['Control'] });
      await main.bulkTitle.waitFor();
      await assertClean(page, 'two PCs selected');
      await main.clickBulk('태그 추가');
      await page.waitForFunction(() => document.activeElement?.id === 'bulk-tags');
      await main.typeTags('#bulk-tags', ['새 태그'], 'Enter');
      await assertClean(page, 'the tag dialog with a tag');
      await page.keyboard.press('Escape');
      await main.clickBulk('삭제');
      await main.question.waitFor();
      await assertClean(page, 'the question before deleting several');
      await page.keyboard.press('Escape');
      await main.select('사무실 PC');
      await main.openEditDialog();
      await assertClean(page, 'the edit dialog with tags');
    },
    {
      seed: seed([
        record({ id: 'a', name: '사무실 PC', rustdesk_id: '111 222 333', tags: ['본점', '사무실'] }),
        record({ id: 'b', name: 'Server Room', rustdesk_id: '444555666' }),
        record({ id: 'c', name: '서버실', rustdesk_id: '777 888 999', tags: ['본점'] }),
      ]),
    },
  );
});
