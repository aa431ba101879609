// Many PCs at once, in headless Chromium on the real back end with the fake client: Ctrl/Cmd
// and Shift with the mouse, Shift with the arrows and Ctrl+A with the keys, a selection that
// outlives redraws and the windowed list's scrolling, and each action of "N대 선택됨" with
// the questions it asks.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';

import { usePageHarness } from './support/harness.mjs';
import { record } from './support/records.mjs';

const withPage = usePageHarness();

const seed = (records) => (backend) => backend.call('load_config', { json: JSON.stringify(records) });
const sent = (calls, command) => calls.filter((call) => call.command === command).map((call) => call.args);
const named = (count, fields = () => ({})) =>
  Array.from({ length: count }, (_, index) => {
    const number = String(index).padStart(3, '0');
    return record({ id: `pc-${number}`, name: `PC ${number}`, rustdesk_id: `${number} 000 000`, ...fields(index) });
  });
const names = (...numbers) => numbers.map((number) => `PC ${String(number).padStart(3, '0')}`);

test('Ctrl/Cmd+click and Shift+click select several PCs, and the detail area says how many', async () => {
  await withPage(
    async ({ main, page }) => {
      await main.select('PC 001');
      await main.item('PC 003').click({ modifiers: ['Control'] });
      assert.deepEqual(await main.pickedNames(), names(1, 3));
      assert.equal(await main.bulkTitle.innerText(), '2대 선택됨');
      assert.equal(await main.topBarTitle.innerText(), '2대 선택됨');
      await main.item('PC 005').click({ modifiers: ['Shift'] });
      assert.deepEqual(await main.pickedNames(), names(3, 4, 5), 'Shift: from the last one clicked');
      await main.item('PC 000').click({ modifiers: ['Meta'] });
      assert.deepEqual(await main.pickedNames(), names(0, 3, 4, 5), 'Cmd as Ctrl');
      await main.item('PC 004').click({ modifiers: ['Control'] });
      assert.deepEqual(await main.pickedNames(), names(0, 3, 5), 'Ctrl on a selected PC takes it out');
      assert.equal(await page.evaluate(() => getSelection().toString()), '', 'no text selected by Shift');
      assert.deepEqual(
        await main.page.locator('.bulk-names li').allTextContents(),
        names(0, 3, 5),
        'the PCs selected, in the list order',
      );
      await main.select('PC 002');
      assert.deepEqual(await main.pickedNames(), names(2), 'a plain click selects one again');
      assert.equal(await main.detailName.innerText(), 'PC 002');
      assert.equal(await main.bulkTitle.count(), 0);
      assert.equal(await main.list.getAttribute('aria-multiselectable'), 'true');
    },
    { seed: seed(named(6)) },
  );
});

test('Shift with the arrows grows the selection, Ctrl+A selects the list as filtered', async () => {
  await withPage(
    async ({ main, page }) => {
      await main.select('PC 002');
      await main.list.focus();
      const steps = [
        ['Shift+ArrowDown', names(2, 3)],
        ['Shift+ArrowDown', names(2, 3, 4)],
        ['Shift+ArrowUp', names(2, 3)],
        ['Shift+ArrowUp', names(2)],
        ['Shift+ArrowUp', names(1, 2), 'past where it started'],
        ['ArrowDown', names(2), 'a move without Shift selects one'],
        ['Shift+End', names(2, 3, 4, 5, 6, 7, 8, 9, 10, 11)],
      ];
      for (const [key, picked, what] of steps) {
        await page.keyboard.press(key);
        assert.deepEqual(await main.pickedNames(), picked, `${key}: ${what ?? ''}`);
      }
      await main.search('PC 00');
      await main.list.focus();
      await page.keyboard.press('Control+A');
      assert.equal(await main.bulkTitle.innerText(), '10대 선택됨', 'the PCs that the search shows');
      await main.search('PC 01');
      await main.select('PC 010');
      await main.list.focus();
      await page.keyboard.press('Control+A');
      assert.deepEqual(await main.pickedNames(), names(10, 11));
    },
    { seed: seed(named(12)) },
  );
});

test('the selection survives health ticks and scrolling through the windowed list', async () => {
  await withPage(
    async ({ main, page, backend }) => {
      await main.select('PC 001');
      await main.item('PC 003').click({ modifiers: ['Control'] });
      await main.listAfterScroll(200 * 57);
      assert.ok(!(await main.listNames()).includes('PC 001'), 'the selected rows are drawn no more');
      await main.item('PC 205').click({ modifiers: ['Control'] });
      await main.clickToolbar('전체 해제');
      await main.settle();
      assert.deepEqual(await main.pickedNames(), names(205));
      await main.listAfterScroll(0);
      assert.deepEqual(await main.pickedNames(), names(1, 3));
      assert.equal(await main.bulkTitle.innerText(), '3대 선택됨');
      assert.equal(await page.locator('.pc-item.picked').count(), 2, 'only the drawn rows are in the document');

      // Rows and chips that a redraw leaves as they were still show what they should.
      await backend.call('add_tags', { ids: ['pc-002'], tags: ['새것'] });
      await main.clickToolbar('전체 해제');
      await main.settle();
      await main.listAfterScroll(150 * 57);
      await main.listAfterScroll(0);
      const rows = await main.rowTags();
      assert.deepEqual([rows['PC 001'], rows['PC 002'], rows['PC 003']], [[], ['짝수', '새것'], []]);
      assert.equal(await page.locator('[data-kept]').count(), 0, 'no stand-in reaches the document');
    },
    { seed: seed(named(300, (index) => (index % 2 === 0 ? { tags: ['짝수'] } : {}))) },
  );
});

// Selects PCs `from` to `to` by the mouse.
async function selectRange(main, from, to) {
  await main.select(names(from)[0]);
  await main.item(names(to)[0]).click({ modifiers: ['Shift'] });
}

test('연결 and 연결 해제 act on the PCs selected; more than ten ask first', async () => {
  await withPage(
    async ({ main, calls, backend }) => {
      await selectRange(main, 0, 2);
      await main.clickBulk('연결');
      await main.page.waitForFunction(() => document.querySelectorAll('.pc-item.connected').length === 3);
      assert.equal(await main.question.count(), 0, 'three start without a question');
      assert.deepEqual(sent(calls, 'start_connection').map((args) => args.id), ['pc-000', 'pc-001', 'pc-002']);
      await main.page.locator('.bulk-card .detail-actions button', { hasText: '연결 해제' }).dblclick();
      await main.page.waitForFunction(() => document.querySelectorAll('.pc-item.connected').length === 0);
      await main.settle();
      assert.deepEqual(sent(calls, 'stop_connection').map((args) => args.id), ['pc-000', 'pc-001', 'pc-002'], 'a double click stops once');

      await selectRange(main, 0, 10);
      await main.clickBulk('연결');
      await main.question.waitFor();
      assert.equal(await main.page.locator('#confirm-text').innerText(), 'PC 11대에 연결할까요?');
      await main.page.click('#confirm-cancel');
      await main.settle();
      assert.equal(sent(calls, 'start_connection').length, 3, '취소 starts none');
      await main.clickBulk('연결');
      await main.page.click('#confirm-ok');
      await main.page.waitForFunction(() => document.querySelectorAll('.pc-item.connected').length === 11);
      const statuses = (await backend.call('get_connections')).map((pc) => pc.status);
      assert.equal(statuses.filter((status) => status === 'Connected').length, 11);
      await main.clickBulk('연결 해제');
      await main.page.waitForFunction(() => document.querySelectorAll('.pc-item.connected').length === 0);
    },
    { seed: seed(named(12)) },
  );
});

test('태그 추가 and 태그 제거 change the PCs selected in one call each', async () => {
  await withPage(
    async ({ main, page, calls, backend }) => {
      await selectRange(main, 1, 3);
      await main.clickBulk('태그 추가');
      await page.locator('#bulk-tags').waitFor();
      await page.waitForFunction(() => document.activeElement?.id === 'bulk-tags');
      assert.equal(await page.locator('#bulk-tag-title').innerText(), '태그 추가');
      await main.typeTags('#bulk-tags', ['본점'], 'Enter');
      await page.fill('#bulk-tags', '신규');
      await page.press('#bulk-tags', 'Enter');
      await page.press('#bulk-tags', 'Enter');
      await main.overlay.waitFor({ state: 'detached' });
      assert.deepEqual(sent(calls, 'add_tags'), [{ ids: ['pc-001', 'pc-002', 'pc-003'], tags: ['본점', '신규'] }]);
      assert.deepEqual(await main.tagPanel(), ['본점 4', '신규 3', '창고 1', '태그 없음 1']);
      assert.equal(await main.bulkTitle.innerText(), '3대 선택됨', 'the selection stays');

      await main.clickBulk('태그 제거');
      await page.locator('#bulk-tags').waitFor();
      const offered = await page.$$eval('#bulk-tag-suggestions option', (options) => options.map((option) => option.value));
      assert.deepEqual(offered, ['본점', '신규', '창고'], 'the tags of the PCs selected');
      await main.typeTags('#bulk-tags', ['본점'], 'Enter');
      await page.click('#bulk-tag-submit');
      await main.overlay.waitFor({ state: 'detached' });
      assert.deepEqual(sent(calls, 'remove_tags'), [{ ids: ['pc-001', 'pc-002', 'pc-003'], tags: ['본점'] }]);
      const tags = Object.fromEntries((await backend.call('get_connections')).map((pc) => [pc.id, pc.tags ?? []]));
      assert.deepEqual(tags, { 'pc-000': ['본점'], 'pc-001': ['신규'], 'pc-002': ['신규'], 'pc-003': ['창고', '신규'], 'pc-004': [] });

      // A PC that would pass 20 tags: the back end's refusal shows in the dialog, and no PC changes.
      const nineteen = Array.from({ length: 19 }, (_, index) => `t${index}`);
      await backend.call('add_tags', { ids: ['pc-001'], tags: nineteen });
      await main.clickBulk('태그 추가');
      await page.locator('#bulk-tags').waitFor();
      await page.fill('#bulk-tags', 'x');
      await page.click('#bulk-tag-submit');
      await page.locator('#bulk-tag-error', { hasText: 'PC 001' }).waitFor();
      assert.ok(await main.overlay.isVisible());
      const after = Object.fromEntries((await backend.call('get_connections')).map((pc) => [pc.id, pc.tags ?? []]));
      assert.deepEqual(after['pc-002'], ['신규'], 'the others are left as they were');
    },
    {
      seed: seed([
        record({ id: 'pc-000', name: 'PC 000', tags: ['본점'] }),
        record({ id: 'pc-001', name: 'PC 001' }),
        record({ id: 'pc-002', name: 'PC 002' }),
        record({ id: 'pc-003', name: 'PC 003', tags: ['창고'] }),
        record({ id: 'pc-004', name: 'PC 004' }),
      ]),
    },
  );
});

test('내보내기 offers the PCs selected as our JSON file; 삭제 asks first, naming the count', async () => {
  await withPage(
    async ({ main, page, backend }) => {
      await main.select('PC 001');
      await main.item('PC 003').click({ modifiers: ['Control'] });
      const [download] = await Promise.all([page.waitForEvent('download'), main.clickBulk('내보내기')]);
      assert.equal(download.suggestedFilename(), 'halvorin-config.json');
      const exported = JSON.parse(await readFile(await download.path(), 'utf8'));
      assert.deepEqual(
        exported.map((pc) => [pc.name, pc.password]),
        [
          ['PC 001', 'pw1'],
          ['PC 003', 'pw3'],
        ],
      );

      await main.item('PC 004').click({ modifiers: ['Control'] });
      await main.clickBulk('삭제');
      await main.question.waitFor();
      assert.equal(await page.locator('#confirm-text').innerText(), 'PC 3대를 삭제할까요?');
      await page.waitForFunction(() => document.activeElement?.id === 'confirm-cancel');
      await page.keyboard.press('Enter');
      await main.question.waitFor({ state: 'detached' });
      assert.equal((await backend.call('get_connections')).length, 5, '취소, focused, removes nothing');
      await main.list.focus();
      await page.keyboard.press('Delete');
      await main.question.waitFor();
      assert.equal(await page.locator('#confirm-text').innerText(), 'PC 3대를 삭제할까요?', 'the Delete key asks the same');
      await page.click('#confirm-ok');
      await page.waitForFunction(() => document.querySelectorAll('.pc-item').length === 2);
      assert.deepEqual((await backend.call('get_connections')).map((pc) => pc.name), names(0, 2));
      assert.equal(await main.bulkTitle.count(), 0);
      assert.equal(await main.emptyHeading.innerText(), 'PC를 선택하세요');
    },
    { seed: seed(named(5, (index) => ({ password: `pw${index}` }))) },
  );
});
