// The main screen at the keyboard, in headless Chromium on the real back end with the fake
// client: the PC list as one tab stop, the keys that move its selection and act on it, the
// shortcuts to the search box and the add dialog, and one action for one press.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { usePageHarness } from './support/harness.mjs';
import { record } from './support/records.mjs';

const withPage = usePageHarness();

const seed = (records) => (backend) => backend.call('load_config', { json: JSON.stringify(records) });
const named = (count) =>
  Array.from({ length: count }, (_, index) => {
    const number = String(index).padStart(3, '0');
    return record({ id: `pc-${number}`, name: `PC ${number}`, rustdesk_id: `${number} 000 000` });
  });
const THREE = [
  record({ id: 'a', name: '사무실 PC', rustdesk_id: '111 222 333' }),
  record({ id: 'b', name: 'Server Room', rustdesk_id: '444555666' }),
  record({ id: 'c', name: '서버실', rustdesk_id: '777 888 999' }),
];
const sent = (calls, command) => calls.filter((call) => call.command === command).map((call) => call.args);

// The selected row's name, and whether it shows whole in the list's view.
async function selectedInView(page) {
  return page.evaluate(() => {
    const list = document.querySelector('.pc-list');
    const row = list.querySelector('.pc-item.active');
    if (row === null) {
      return null;
    }
    const view = list.getBoundingClientRect();
    const box = row.getBoundingClientRect();
    const whole = box.top >= view.top - 0.5 && box.bottom <= view.bottom + 0.5;
    const described = list.getAttribute('aria-activedescendant') === row.id && row.getAttribute('aria-selected') === 'true';
    return `${row.querySelector('.pc-name').textContent}${whole ? '' : ' (out of view)'}${described ? '' : ' (not the active descendant)'}`;
  });
}

test('the arrows, Home, End and the page keys move the selection through a long list, scrolling to it', async () => {
  await withPage(
    async ({ main, page }) => {
      await main.list.focus();
      const page_ = await page.evaluate(() => {
        const list = document.querySelector('.pc-list');
        return Math.floor(list.clientHeight / list.querySelector('.pc-item').getBoundingClientRect().height);
      });
      const at = (index) => `PC ${String(index).padStart(3, '0')}`;
      const steps = [
        ['ArrowDown', at(0), 'nothing selected: the first'],
        ['ArrowDown', at(1)],
        ['ArrowUp', at(0)],
        ['ArrowUp', at(0), 'stays at the top'],
        ['PageDown', at(page_)],
        ['PageDown', at(2 * page_)],
        ['PageUp', at(page_)],
        ['End', at(299), 'far out of the drawn rows'],
        ['ArrowDown', at(299), 'stays at the end'],
        ['PageUp', at(299 - page_)],
        ['Home', at(0)],
      ];
      for (const [key, name, what] of steps) {
        await page.keyboard.press(key);
        assert.equal(await selectedInView(page), name, `${key}: ${what ?? name}`);
        assert.equal(await main.detailName.innerText(), name, `${key}: the card`);
      }
      assert.equal(await page.evaluate(() => document.activeElement.classList.contains('pc-list')), true, 'the list keeps the focus');
    },
    { seed: seed(named(300)) },
  );
});

test('the keys move through the list as sorted and searched', async () => {
  await withPage(
    async ({ main, page }) => {
      await main.sortBy('name');
      await main.search('서');
      await main.list.focus();
      await page.keyboard.press('Home');
      assert.equal(await selectedInView(page), '서버실');
      await main.search('');
      await main.list.focus();
      const order = [];
      for (const key of ['Home', 'ArrowDown', 'ArrowDown']) {
        await page.keyboard.press(key);
        order.push(await main.activeName());
      }
      assert.deepEqual(order, ['사무실 PC', '서버실', 'Server Room']);
    },
    { seed: seed(THREE) },
  );
});

test('Enter connects the selected PC and stops its session; not while composing, and once when held', async () => {
  await withPage(
    async ({ main, page, calls }) => {
      await main.select('사무실 PC');
      await main.list.focus();
      await page.keyboard.press('Enter');
      await main.page.locator('.detail-actions .btn-disconnect').waitFor();
      assert.equal(await main.detailStatus.innerText(), '연결됨');

      // Keys that an input method takes while composing.
      await page.evaluate(() => {
        const list = document.querySelector('.pc-list');
        for (const key of ['Enter', 'Delete']) {
          list.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, isComposing: true }));
          list.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, keyCode: 229 }));
        }
      });
      await main.settle();
      assert.equal(await main.overlay.count(), 0, 'no question');

      await page.keyboard.down('Enter');
      await page.evaluate(() =>
        document.querySelector('.pc-list').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, repeat: true })),
      );
      await page.keyboard.up('Enter');
      await main.page.locator('.detail-actions .btn-connect').waitFor();
      await main.settle();
      assert.deepEqual(sent(calls, 'start_connection'), [{ id: 'a' }]);
      assert.deepEqual(sent(calls, 'stop_connection'), [{ id: 'a' }]);
    },
    { seed: seed(THREE) },
  );
});

test('Delete asks in a dialog; 취소 and Escape keep the PC, 삭제 removes it', async () => {
  await withPage(
    async ({ main, page, calls }) => {
      await main.select('Server Room');
      await main.list.focus();
      for (const answer of ['취소', 'Escape']) {
        await page.keyboard.press('Delete');
        await main.question.waitFor();
        assert.equal(await main.question.locator('#confirm-text').innerText(), 'Server Room을(를) 삭제할까요?');
        assert.deepEqual(await main.question.locator('button').allInnerTexts(), ['취소', '삭제']);
        await page.waitForFunction(() => document.activeElement?.id === 'confirm-cancel');
        if (answer === 'Escape') {
          await page.keyboard.press('Escape');
        } else {
          await main.question.locator('#confirm-cancel').click();
        }
        await main.overlay.waitFor({ state: 'detached' });
        assert.equal(await main.activeName(), 'Server Room', answer);
      }
      assert.deepEqual(sent(calls, 'remove_connection'), []);
      assert.deepEqual(main.dialogs, [], 'no window confirmation');

      await page.keyboard.press('Delete');
      await main.question.locator('#confirm-ok').click();
      await main.item('Server Room').waitFor({ state: 'detached' });
      assert.deepEqual(sent(calls, 'remove_connection'), [{ id: 'b' }]);
      assert.deepEqual(await main.listNames(), ['사무실 PC', '서버실']);
      assert.equal(await main.emptyHeading.innerText(), 'PC를 선택하세요');
    },
    { seed: seed(THREE) },
  );
});

test('Ctrl+F and / reach the search box, Escape clears it, Ctrl+N opens the add dialog', async () => {
  await withPage(
    async ({ main, page }) => {
      const focusedId = () => page.evaluate(() => document.activeElement?.id || document.activeElement?.className);
      const cases = [
        { from: 'list', key: 'Control+f', focused: 'search-input' },
        { from: 'list', key: '/', focused: 'search-input' },
        { from: 'body', key: '/', focused: 'search-input' },
        { from: 'body', key: 'Control+f', focused: 'search-input' },
      ];
      for (const { from, key, focused } of cases) {
        if (from === 'list') {
          await main.list.focus();
        } else {
          await page.evaluate(() => document.activeElement.blur());
        }
        await page.keyboard.press(key);
        assert.equal(await focusedId(), focused, `${key} from the ${from}`);
      }
      // In the box, "/" is a character like any other.
      await page.keyboard.type('서/');
      assert.equal(await main.searchBox.inputValue(), '서/');
      await main.search(' 서버 ');
      assert.deepEqual(await main.listNames(), ['서버실'], 'blanks around the text left out');
      await page.keyboard.press('Escape');
      assert.equal(await main.searchBox.inputValue(), '');
      assert.equal(await main.listNames().then((names) => names.length), 3);
      assert.equal(await focusedId(), 'search-input');

      await main.list.focus();
      await page.keyboard.press('Control+n');
      await page.waitForFunction(() => document.activeElement?.id === 'add-name');
      // The dialog's keys are its own: no list key reaches the screen behind it.
      await page.keyboard.press('Control+n');
      await page.keyboard.press('/');
      assert.equal(await page.inputValue('#add-name'), '/');
      assert.equal(await main.overlay.count(), 1);
    },
    { seed: seed(THREE) },
  );
});

test('Tab reaches every button and field, the list as one stop, each with a visible focus ring', async () => {
  await withPage(
    async ({ main, page }) => {
      await main.select('사무실 PC');
      // From the first control of the page on, reached by the keyboard.
      await page.locator('.sidebar-header button').first().focus();
      await page.keyboard.press('Tab');
      await page.keyboard.press('Shift+Tab');
      const stops = [];
      for (let step = 0; step < 40; step += 1) {
        if (step > 0) {
          await page.keyboard.press('Tab');
        }
        await main.transitionsDone();
        const stop = await page.evaluate(() => {
          const element = document.activeElement;
          const style = getComputedStyle(element);
          const ring = style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2;
          const border = style.borderColor === 'rgb(0, 113, 255)';
          return {
            what: element.id || element.className || element.tagName,
            text: element.textContent.slice(0, 20),
            shown: ring || border,
          };
        });
        // Past the last stop the focus leaves the page.
        if (stop.what === 'BODY') {
          break;
        }
        stops.push(stop);
      }
      const unringed = stops.filter((stop) => !stop.shown);
      assert.deepEqual(unringed, [], 'every stop shows the focus');
      assert.equal(stops.filter((stop) => stop.what === 'pc-list').length, 1, 'the list is one stop');
      const buttons = await page.$$eval('#app button', (all) => all.map((button) => button.textContent.slice(0, 20)));
      for (const text of buttons) {
        assert.ok(stops.some((stop) => stop.text === text), `the button ${JSON.stringify(text)} is reached`);
      }
      for (const id of ['search-input', 'sort-order', 'online-only']) {
        assert.ok(stops.some((stop) => stop.what === id), id);
      }
    },
    { seed: seed(THREE) },
  );
});

test('one press, one action: a double click starts, stops or transfers once', async () => {
  await withPage(
    async ({ main, page, calls }) => {
      await main.select('사무실 PC');
      const cases = [
        { button: '.detail-actions .btn-connect', command: 'start_connection', then: '.detail-actions .btn-disconnect' },
        { button: '.detail-actions .btn-disconnect', command: 'stop_connection', then: '.detail-actions .btn-connect' },
        { button: '.detail-actions button:has-text("파일 전송")', command: 'start_file_transfer' },
        { button: '.sidebar-toolbar .btn-success', command: 'start_all' },
        { button: '.sidebar-toolbar .btn-danger', command: 'stop_all' },
      ];
      for (const { button, command, then } of cases) {
        await page.locator(button).dblclick();
        if (then) {
          await page.locator(then).waitFor();
        }
        await page.waitForTimeout(300);
        assert.equal(sent(calls, command).length, 1, command);
      }
      assert.equal(sent(calls, 'start_connection').length + sent(calls, 'stop_connection').length, 2, 'nothing undone');
    },
    { seed: seed(THREE) },
  );
});
