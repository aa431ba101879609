// Rebuilds of the main screen that the operator did not ask for, such as the health timer's,
// arriving while the operator is clicking or typing.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { usePageHarness } from './support/harness.mjs';
import { record } from './support/records.mjs';

const withPage = usePageHarness();

const seed = (backend) =>
  backend.call('load_config', {
    json: JSON.stringify([record({ id: '1', name: 'alpha' }), record({ id: '2', name: 'beta' })]),
  });

// Stands in for a refresh that lands in the middle of what the operator does.
const rebuildFromOutside = (page) => page.evaluate(() => window.__select('1'));

test('a rebuild while the button is held waits for its release, so the click still lands', async () => {
  await withPage(
    async ({ main, page }) => {
      const box = await main.item('beta').boundingBox();
      await page.mouse.move(box.x + 20, box.y + box.height / 2);
      await page.mouse.down();
      await rebuildFromOutside(page);
      assert.equal(await main.activeItem.count(), 0, 'nothing redrawn while the button is held');
      await page.mouse.up();
      await main.settle();
      await main.settle();
      assert.equal(await main.activeName(), 'beta');
      assert.equal(await main.topBarTitle.innerText(), 'beta');
    },
    { seed },
  );
});

test('a rebuild keeps the focus and caret of the search box; a keystroke puts the caret at the end', async () => {
  await withPage(
    async ({ main, page }) => {
      await main.searchBox.click();
      await page.keyboard.type('abcd');
      await page.keyboard.press('ArrowLeft');
      await page.keyboard.press('Shift+ArrowLeft');
      await rebuildFromOutside(page);
      const caret = () =>
        page.evaluate(() => {
          const box = document.activeElement;
          return [box.id, box.value, box.selectionStart, box.selectionEnd, box.selectionDirection];
        });
      assert.deepEqual(await caret(), ['search-input', 'abcd', 2, 3, 'backward']);
      assert.equal(await main.topBarTitle.innerText(), 'alpha', 'the rebuild happened');

      await page.keyboard.type('X');
      assert.deepEqual((await caret()).slice(0, 4), ['search-input', 'abXd', 4, 4]);
    },
    { seed },
  );
});

const MANY = Array.from({ length: 40 }, (_, index) => {
  const number = String(index + 1).padStart(2, '0');
  return record({ id: `p${number}`, name: `PC ${number}`, rustdesk_id: `${number}0 400 500`, auto_connect: false });
});

test("the health tick's redraw keeps both panels' scroll, the focus and a selected RustDesk ID", async () => {
  await withPage(
    async ({ main, page, backend }) => {
      await page.setViewportSize({ width: 900, height: 330 });
      await page.evaluate(() => window.__select('p30'));
      await main.countAnswers();
      await main.scrollTo({ list: 700, detail: 60 });
      const place = await main.scrollTops();
      assert.ok(place.list > 0 && place.detail > 0, JSON.stringify(place));
      await page.locator('.top-bar-actions').getByRole('button', { name: '내보내기', exact: true }).focus();
      await main.selectText('.detail-info .info-row:first-child .info-value');
      const keptPlace = async (when) => {
        assert.deepEqual(await main.scrollTops(), place, `${when}: scroll`);
        assert.equal(await main.focused(), 'button 내보내기', `${when}: focus`);
        assert.deepEqual(await main.selection(), { text: '300 400 500', onPage: true }, `${when}: selection`);
      };
      await page.evaluate(() => {
        window.__changes = 0;
        new MutationObserver((records) => (window.__changes += records.length)).observe(document.getElementById('app'), {
          subtree: true,
          childList: true,
          attributes: true,
          characterData: true,
        });
      });

      await page.clock.runFor(10000);
      await main.waitForAnswers('check_health', 1);
      assert.equal(await page.evaluate(() => window.__changes), 0, 'a tick that finds nothing new changes nothing');
      await keptPlace('after a tick that changed nothing');

      await backend.call('start_connection', { id: 'p02' });
      await page.clock.runFor(10000);
      await main.waitForAnswers('check_health', 2);
      assert.equal(await main.item('PC 02').getAttribute('class'), 'pc-item connected', 'the tick redrew');
      assert.deepEqual(await main.counts(), { online: 1, offline: 39, errors: null });
      await keptPlace('after a tick that changed the list');
    },
    {
      seed: (backend) => backend.call('load_config', { json: JSON.stringify(MANY) }),
      beforeOpen: async ({ page }) => {
        await page.clock.install();
        await page.clock.pauseAt(Date.now() + 60000);
      },
    },
  );
});
