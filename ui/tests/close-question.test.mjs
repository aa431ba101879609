// The question that the window asks, through the page, before a close ends running sessions.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { seriousFindings } from './support/accessibility.mjs';
import { usePageHarness, waitUntil } from './support/harness.mjs';

const withPage = usePageHarness();

const QUESTION = (n) => `실행 중인 연결 ${n}개가 종료됩니다. 닫을까요?`;

// The window's close: answered here, since no window runs around the test's back end.
function closingWindow(closes, delay = 0) {
  return async (command, args, backend) => {
    if (command !== 'close_window') {
      return backend.send(command, args);
    }
    closes.push(args);
    await new Promise((done) => setTimeout(done, delay));
    return { ok: null };
  };
}

const shownQuestion = (page) =>
  page.evaluate(() => {
    const dialogs = [...document.querySelectorAll('.close-dialog')];
    return dialogs.map((dialog) => ({
      text: dialog.querySelector('#close-question').textContent,
      role: dialog.getAttribute('role'),
      label: document.getElementById(dialog.getAttribute('aria-labelledby'))?.textContent,
      focused: document.activeElement?.textContent,
    }));
  });

test('the window asks with the count; "닫기" closes it once, however often it is pressed', async () => {
  const closes = [];
  await withPage(
    async ({ page }) => {
      assert.equal(await page.evaluate(() => window.__askClose(2)), true, 'the page takes the question');
      await page.waitForFunction(() => document.activeElement?.id === 'close-cancel');
      assert.deepEqual(await shownQuestion(page), [
        { text: QUESTION(2), role: 'alertdialog', label: QUESTION(2), focused: '취소' },
      ]);
      assert.deepEqual(await seriousFindings(page), []);
      // Asked again meanwhile (a second press of the window's close): one dialog, the newer count.
      assert.equal(await page.evaluate(() => window.__askClose(3)), true);
      assert.deepEqual((await shownQuestion(page)).map((shown) => shown.text), [QUESTION(3)]);

      await page.locator('#close-confirm').dblclick();
      await waitUntil(async () => (await shownQuestion(page)).length === 0, 'the question to close');
      assert.deepEqual(closes, [{}]);
    },
    { answer: closingWindow(closes, 100) },
  );
});

test('"취소", Escape and the dimmed area keep the window, and send nothing', async () => {
  const closes = [];
  await withPage(
    async ({ page }) => {
      const dismissals = [
        () => page.locator('#close-cancel').click(),
        () => page.keyboard.press('Escape'),
        () => page.mouse.click(5, 5),
        // A stray Enter answers with the focused "취소".
        () => page.keyboard.press('Enter'),
      ];
      for (const dismiss of dismissals) {
        await page.evaluate(() => window.__askClose(1));
        await page.waitForFunction(() => document.activeElement?.id === 'close-cancel');
        assert.equal((await shownQuestion(page))[0].text, QUESTION(1));
        await dismiss();
        await waitUntil(async () => (await shownQuestion(page)).length === 0, 'the question to close');
      }
      assert.deepEqual(closes, []);
    },
    { answer: closingWindow(closes) },
  );
});
