// Which remote PCs answer, in headless Chromium on the real back end, which asks a stand-in of
// the server that knows it.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { usePageHarness } from './support/harness.mjs';
import { OnlineServer } from './support/online-server.mjs';
import { record } from './support/records.mjs';

const withPage = usePageHarness();

const PCS = [
  record({ id: 'on', name: '사무실 PC', rustdesk_id: '111 222 333' }),
  record({ id: 'off', name: 'Server Room', rustdesk_id: '444555666' }),
  record({ id: 'also-on', name: '서버실', rustdesk_id: '777 888 999' }),
];
const ONLINE_IDS = ['111222333', '777888999'];

const seed = (records) => (backend) => backend.call('load_config', { json: JSON.stringify(records) });

const pausedClock = async ({ page }) => {
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 60000);
};

// Runs `body` with a page whose back end asks a stand-in that holds ONLINE_IDS online.
async function withOnlineServer(body, options = {}) {
  const server = await OnlineServer.start(ONLINE_IDS);
  try {
    await withPage((context) => body({ ...context, server }), {
      seed: seed(PCS),
      backend: { onlineServer: server.address },
      ...options,
    });
  } finally {
    await server.stop();
  }
}

const dot = (name, online) => ({ name, online, label: { online: '접속 가능', offline: '응답 없음', unknown: '확인 불가' }[online] });

test('the rows and the card show what the server says, and unknown once it cannot be reached', async () => {
  await withOnlineServer(
    async ({ main, page, server }) => {
      assert.deepEqual(await main.onlineDots(), [dot('사무실 PC', 'online'), dot('Server Room', 'offline'), dot('서버실', 'online')]);
      const cards = [
        ['on', { online: 'online', text: '접속 가능' }],
        ['off', { online: 'offline', text: '응답 없음' }],
      ];
      for (const [id, line] of cards) {
        await page.evaluate((selected) => window.__select(selected), id);
        assert.deepEqual(await main.onlineLine(), line, id);
      }
      assert.deepEqual(await main.counts(), { online: 0, offline: 3, errors: null }, 'the sessions are counted as before');

      await server.stop();
      await main.countAnswers();
      await page.clock.runFor(6000);
      await main.waitForAnswers('get_online_states', 1);
      assert.deepEqual(await main.onlineDots(), PCS.map((pc) => dot(pc.name, 'unknown')));
      assert.deepEqual(await main.onlineLine(), { online: 'unknown', text: '확인 불가' });
      assert.deepEqual(main.dialogs, []);
    },
    { beforeOpen: pausedClock },
  );
});

test('a refused query shows every PC unknown and no alert', async () => {
  await withPage(
    async ({ main, page }) => {
      await page.evaluate(() => window.__select('on'));
      assert.deepEqual(await main.onlineDots(), PCS.map((pc) => dot(pc.name, 'unknown')));
      assert.deepEqual(await main.onlineLine(), { online: 'unknown', text: '확인 불가' });
      assert.deepEqual(main.dialogs, []);
    },
    {
      seed: seed(PCS),
      answer: (command, args, backend) =>
        command === 'get_online_states' ? { error: 'the online query failed' } : backend.send(command, args),
    },
  );
});

test('the filter shows only the PCs that answer, works with the search and is still on after a restart', async () => {
  await withOnlineServer(async ({ main, page }) => {
    assert.equal(await main.onlineFilter.getAttribute('aria-pressed'), 'false');
    await main.onlineFilter.click();
    assert.equal(await main.onlineFilter.getAttribute('aria-pressed'), 'true');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'online-only', 'the button keeps the focus');
    assert.deepEqual(await main.listNames(), ['사무실 PC', '서버실']);

    const searches = [
      // [query, names shown, the list's message]
      ['서버', ['서버실'], null],
      ['server', [], '지금 접속 가능한 PC가 없습니다'],
      ['없는 이름', [], '검색 결과 없음'],
      ['', ['사무실 PC', '서버실'], null],
    ];
    for (const [query, names, message] of searches) {
      await main.search(query);
      assert.deepEqual(await main.listNames(), names, query);
      assert.equal(message === null ? await main.listMessage.count() : await main.listMessage.innerText(), message ?? 0, query);
    }

    await page.reload();
    await main.item('서버실').waitFor();
    assert.equal(await main.onlineFilter.getAttribute('aria-pressed'), 'true');
    assert.deepEqual(await main.listNames(), ['사무실 PC', '서버실']);

    await main.onlineFilter.press('Enter');
    assert.equal(await main.onlineFilter.getAttribute('aria-pressed'), 'false');
    assert.deepEqual(await main.listNames(), ['사무실 PC', 'Server Room', '서버실']);
  });
});

// Notes every change under the mount element from now on, as { target, attribute }: the
// class of the element changed (a text's parent), and the attribute, or null for content.
async function watchChanges(page) {
  await page.evaluate(() => {
    window.__changes = [];
    new MutationObserver((records) => {
      for (const change of records) {
        const element = change.target.nodeType === Node.ELEMENT_NODE ? change.target : change.target.parentElement;
        window.__changes.push({ target: element.className, attribute: change.attributeName });
      }
    }).observe(document.getElementById('app'), { subtree: true, childList: true, attributes: true, characterData: true });
  });
}

const changes = (page) => page.evaluate(() => window.__changes.splice(0));

test('the query runs every 6 s while the window shows, none while it is hidden; a change touches only the states', async () => {
  await withOnlineServer(
    async ({ main, page, server }) => {
      await page.evaluate(() => window.__select('on'));
      await main.countAnswers();
      await watchChanges(page);

      await page.clock.runFor(5999);
      await main.flush();
      assert.equal(await main.answersTo('get_online_states'), 0, 'none before 6 s');
      await page.clock.runFor(1);
      await main.waitForAnswers('get_online_states', 1);
      assert.deepEqual(await changes(page), [], 'an answer that changes nothing changes no node');

      await main.setHidden(true);
      await page.clock.runFor(30000);
      await main.flush();
      assert.equal(await main.answersTo('get_online_states'), 1, 'a hidden window asks nothing');
      assert.ok((await main.answersTo('check_health')) > 0, 'the health check goes on');

      await server.stop();
      await main.setHidden(false);
      await main.waitForAnswers('get_online_states', 2);
      assert.deepEqual(await main.onlineDots(), PCS.map((pc) => dot(pc.name, 'unknown')), 'shown again, it asks at once');
      const touched = await changes(page);
      assert.ok(touched.length > 0);
      for (const { target, attribute } of touched) {
        const stateAttribute = ['data-online', 'aria-label', 'title'].includes(attribute);
        assert.ok(
          (target === 'online-dot' && stateAttribute) ||
            (target === 'sr-only' && attribute === null) ||
            (target === 'info-value online-value' && (attribute === 'data-online' || attribute === null)),
          JSON.stringify({ target, attribute }),
        );
      }

      await page.clock.runFor(6000);
      await main.waitForAnswers('get_online_states', 3);
    },
    { beforeOpen: pausedClock },
  );
});
