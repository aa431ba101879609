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
