// The automated accessibility check on each screen and dialog, in headless Chromium on the real
// back end: no finding of impact serious or critical.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { seriousFindings } from './support/accessibility.mjs';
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
