// The sort menu, the rows' last connections and the notices at the foot of the window, in
// headless Chromium on the real back end with the fake client.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { usePageHarness } from './support/harness.mjs';
import { record } from './support/records.mjs';

const withPage = usePageHarness();

const seed = (records) => (backend) => backend.call('load_config', { json: JSON.stringify(records) });
const PCS = [
  record({ id: 'a', name: 'Server Room', last_connected: '2020-01-01 10:00:00' }),
  record({ id: 'b', name: '서버실' }),
  record({ id: 'c', name: '사무실 PC', last_connected: '2021-03-04 05:06:07' }),
];

test('the sort menu orders the list, is remembered after a restart, and the rows tell their last connection', async () => {
  await withPage(
    async ({ main, page }) => {
      assert.deepEqual(await main.listNames(), ['Server Room', '서버실', '사무실 PC'], 'added, at first');
      assert.deepEqual(await main.sortMenu.locator('option').allInnerTexts(), ['추가순', '이름순', '상태순', '최근 연결순']);
      await main.sortBy('name');
      assert.deepEqual(await main.listNames(), ['사무실 PC', '서버실', 'Server Room']);
      await main.sortBy('recent');
      assert.deepEqual(await main.listNames(), ['사무실 PC', 'Server Room', '서버실']);

      await main.select('서버실');
      await main.connectSelected();
      assert.deepEqual(await main.listNames(), ['서버실', '사무실 PC', 'Server Room'], 'just connected: first');
      assert.match(await main.infoValue('마지막 연결'), /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/, 'the card: date and time');
      const times = await main.rowTimes();
      assert.equal(times[0].last, '방금');
      assert.match(times[1].last, /^\d+년 전$/);

      await main.sortBy('status');
      assert.equal((await main.listNames())[0], '서버실', 'connected first');

      await page.reload();
      await main.list.waitFor();
      await main.item('서버실').waitFor();
      assert.equal(await main.sortMenu.inputValue(), 'status', 'remembered');
      assert.deepEqual(await main.listNames(), ['서버실', '사무실 PC', 'Server Room']);
    },
    { seed: seed(PCS) },
  );
});

const pausedClock = async ({ page }) => {
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 60000);
};

test('a dropped session and an auto-reconnect that gives up each show a notice naming the PC', async () => {
  await withPage(
    async ({ main, page }) => {
      const notice = page.locator('#notice');
      assert.equal(await notice.getAttribute('role'), 'status');
      assert.equal(await notice.getAttribute('aria-live'), 'polite');
      await main.select('서버실');
      await main.connectSelected();
      assert.equal(await main.noticeText(), '', 'the operator\'s own start says nothing');

      // Each client ends at once; the health check finds it at its next tick.
      await main.countAnswers();
      const tick = async (count) => {
        await page.waitForTimeout(100);
        await page.clock.runFor(10000);
        await main.waitForAnswers('check_health', count);
      };
      await tick(1);
      assert.equal(await main.noticeText(), '서버실: 연결이 끊겨 다시 연결합니다');
      assert.equal(await main.detailStatus.innerText(), '재연결 중...');
      let ticks = 1;
      while ((await main.detailStatus.innerText()) === '재연결 중...' && ticks < 8) {
        ticks += 1;
        await tick(ticks);
      }
      assert.equal(await main.detailStatus.innerText(), '오류: 자동 재연결 실패');
      assert.equal(await main.noticeText(), '서버실: 자동 재연결에 실패했습니다');

      await page.clock.runFor(6000);
      assert.equal(await main.noticeText(), '', 'gone after a few seconds');
    },
    { seed: seed(PCS), backend: { clientExits: true }, beforeOpen: pausedClock },
  );
});
