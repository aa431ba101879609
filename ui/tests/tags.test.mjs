// Tags on the page, in headless Chromium on the real back end: chips in the rows and the card,
// the tag panel with its counts and its filter (all chosen tags, or any of them with 하나라도),
// the search over tags, the filter kept across a reload, and the tag field of the add and edit
// dialogs.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { usePageHarness } from './support/harness.mjs';
import { record } from './support/records.mjs';

const withPage = usePageHarness();

const seed = (records) => (backend) => backend.call('load_config', { json: JSON.stringify(records) });
const sent = (calls, command) => calls.filter((call) => call.command === command).map((call) => call.args);

const FLEET = [
  record({ id: 'a', name: '본점 계산대 1', rustdesk_id: '111 000 001', tags: ['본점', '계산대'] }),
  record({ id: 'b', name: '본점 계산대 2', rustdesk_id: '111 000 002', tags: ['본점', '계산대', '2층'] }),
  record({ id: 'c', name: '지점 서버', rustdesk_id: '222 000 001', tags: ['지점', 'Server'] }),
  record({ id: 'd', name: '창고 PC', rustdesk_id: '333 000 001' }),
  record({ id: 'e', name: '본점 사무실', rustdesk_id: '111 000 003', tags: ['본점', 'a', 'b', 'c', 'd'] }),
];

test('tags show as chips in the rows and the card, and the panel lists each tag with its count and 태그 없음', async () => {
  await withPage(
    async ({ main }) => {
      assert.deepEqual(await main.tagPanel(), ['2층 1', '계산대 2', '본점 3', '지점 1', 'a 1', 'b 1', 'c 1', 'd 1', 'Server 1', '태그 없음 1']);
      const rows = await main.rowTags();
      assert.deepEqual(rows['본점 계산대 2'], ['본점', '계산대', '2층']);
      assert.deepEqual(rows['창고 PC'], []);
      assert.deepEqual(rows['본점 사무실'], ['본점', 'a', 'b', '+2'], 'a row has room for three');
      await main.select('본점 사무실');
      assert.deepEqual(await main.detailCard.locator('.detail-tags .tag-chip').allTextContents(), ['본점', 'a', 'b', 'c', 'd']);
      await main.select('창고 PC');
      assert.equal(await main.infoValue('태그'), '없음');
    },
    { seed: seed(FLEET) },
  );
});

test('no PC with a tag: no panel', async () => {
  await withPage(
    async ({ main, page }) => {
      assert.equal(await page.locator('.tag-panel').count(), 0);
    },
    { seed: seed([record({ id: 'a', name: 'PC' })]) },
  );
});

test('clicking tags filters the list: all chosen tags, any of them, 태그 없음, with the search over tags too', async () => {
  await withPage(
    async ({ main }) => {
      const cases = [
        // [clicks, any, search, names shown, what]
        [['본점'], false, '', ['본점 계산대 1', '본점 계산대 2', '본점 사무실'], 'one tag'],
        [['본점', '2층'], false, '', ['본점 계산대 2'], 'two tags: both needed'],
        [['본점', '2층'], true, '', ['본점 계산대 1', '본점 계산대 2', '본점 사무실'], '하나라도: either'],
        [['지점', '2층'], true, '', ['본점 계산대 2', '지점 서버'], '하나라도 over two tags'],
        [['태그 없음'], false, '', ['창고 PC'], 'the PCs without tags'],
        [['태그 없음', '지점'], true, '', ['지점 서버', '창고 PC'], 'without tags, or with one of them'],
        [['태그 없음', '지점'], false, '', [], 'without tags and with one: none'],
        [[], false, 'server', ['지점 서버'], 'the search matches a tag, ignoring case'],
        [[], false, '계산', ['본점 계산대 1', '본점 계산대 2'], 'and the name'],
        [['본점'], false, '2층', ['본점 계산대 2'], 'the search within the tag filter'],
      ];
      for (const [clicks, any, search, names, what] of cases) {
        for (const name of clicks) {
          await main.clickTag(name);
        }
        if (any) {
          await main.anyTagSwitch.click();
        }
        await main.search(search);
        assert.deepEqual(await main.listNames(), names, what);
        // Back to no filter for the next case, through the same buttons.
        await main.search('');
        if (any) {
          await main.anyTagSwitch.click();
        }
        for (const name of clicks) {
          await main.clickTag(name);
        }
        assert.equal((await main.listNames()).length, FLEET.length, `${what}: all again`);
      }
      await main.clickTag('본점');
      assert.equal(await main.page.locator('.tag-filter[aria-pressed="true"]').innerText(), '본점 3');
      assert.equal(await main.anyTagSwitch.getAttribute('aria-checked'), 'false');
    },
    { seed: seed(FLEET) },
  );
});

test('the tag filter is remembered, and a chosen tag that no PC carries any more stays to be clicked off', async () => {
  await withPage(
    async ({ main, page, backend }) => {
      await main.clickTag('지점');
      await main.clickTag('2층');
      await main.anyTagSwitch.click();
      await page.reload();
      await main.app.locator('.tag-panel').waitFor();
      assert.deepEqual(await main.listNames(), ['본점 계산대 2', '지점 서버']);
      assert.equal(await main.anyTagSwitch.getAttribute('aria-checked'), 'true');
      await backend.call('remove_tags', { ids: ['c'], tags: ['지점'] });
      await page.reload();
      await main.app.locator('.tag-panel').waitFor();
      assert.ok((await main.tagPanel()).includes('*지점 0'), 'the chosen tag shows with no PC');
      assert.deepEqual(await main.listNames(), ['본점 계산대 2']);
      await main.clickTag('지점');
      assert.ok(!(await main.tagPanel()).some((entry) => entry.startsWith('지점')));
    },
    { seed: seed(FLEET) },
  );
});

test('the add and edit dialogs take tags: Enter or a comma adds, Backspace on an empty field removes the last', async () => {
  await withPage(
    async ({ main, page, calls, backend }) => {
      await main.openAddDialog();
      await main.fillAddDialog({ name: '새 계산대', rustdeskId: '444 000 001' });
      const suggested = await page.$$eval('#add-tag-suggestions option', (options) => options.map((option) => option.value));
      assert.deepEqual(suggested, ['2층', '계산대', '본점', '지점', 'a', 'b', 'c', 'd', 'Server'], 'the tags in use');
      await main.typeTags('#add-tags', ['본점'], 'Enter');
      await main.typeTags('#add-tags', [' 계산대 ,2층,'], null);
      assert.deepEqual(await main.fieldTags('add'), ['본점', '계산대', '2층']);
      assert.equal(await page.inputValue('#add-tags'), '');
      assert.ok(await main.overlay.isVisible(), 'Enter in the tag field adds, and submits nothing');
      await page.press('#add-tags', 'Backspace');
      assert.deepEqual(await main.fieldTags('add'), ['본점', '계산대']);
      await main.typeTags('#add-tags', ['본점'], 'Enter');
      assert.deepEqual(await main.fieldTags('add'), ['본점', '계산대'], 'a tag given already, whatever its case');
      await main.typeTags('#add-tags', ['가'.repeat(41)], 'Enter');
      assert.match(await page.locator('#add-tag-hint').innerText(), /40자까지입니다/);
      await page.fill('#add-tags', '신규');
      await main.submitAddDialog();
      await main.overlay.waitFor({ state: 'detached' });
      assert.deepEqual(sent(calls, 'add_connection').at(-1).tags, ['본점', '계산대', '신규'], 'what was still typed goes too');
      assert.deepEqual(await main.detailCard.locator('.detail-tags .tag-chip').allTextContents(), ['본점', '계산대', '신규']);

      await main.openEditDialog();
      assert.deepEqual(await main.fieldTags('add'), ['본점', '계산대', '신규']);
      await page.locator('#add-tag-chips .tag-chip-remove[aria-label="계산대 빼기"]').click();
      await page.press('#add-tags', 'Backspace');
      await main.submitAddDialog();
      await main.overlay.waitFor({ state: 'detached' });
      assert.deepEqual(sent(calls, 'update_connection').at(-1).tags, ['본점']);
      const saved = (await backend.call('get_connections')).find((pc) => pc.name === '새 계산대');
      assert.deepEqual(saved.tags, ['본점']);

      await main.openEditDialog();
      await page.press('#add-tags', 'Backspace');
      await main.submitAddDialog();
      await main.overlay.waitFor({ state: 'detached' });
      const cleared = (await backend.call('get_connections')).find((pc) => pc.name === '새 계산대');
      assert.equal(cleared.tags, undefined, 'no tags left');
    },
    { seed: seed(FLEET) },
  );
});
