// The session start, the exchange of the list with the real account service, and the health
// timer, on the real back end.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { choosersAnswering, fileInHome } from './support/choosers.mjs';
import { SESSION_START_COMMANDS, usePageHarness, waitUntil } from './support/harness.mjs';
import { record } from './support/records.mjs';

const withPage = usePageHarness();

const commandsSent = (calls) => calls.map((call) => call.command);
const requestsSent = (requests) => requests.map((request) => `${request.method} ${request.path}`);
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

function seedList(records) {
  return (backend) => backend.call('load_config', { json: JSON.stringify(records.map(record)) });
}

// The push body for `connections`, with the five keys in their order, then the tags.
function pushBody(connections) {
  return JSON.stringify({
    connections: connections.map((entry) => ({
      id: entry.id,
      name: entry.name,
      rustdesk_id: entry.rustdesk_id,
      password: entry.password,
      auto_connect: entry.auto_connect,
      tags: entry.tags ?? [],
    })),
  });
}

test('a stored token the service no longer accepts: the main screen, then the sign-in screen, no timer', async () => {
  await withPage(
    async ({ main, page, calls, requests }) => {
      await main.waitForSignInScreen('login', { focused: false });
      assert.deepEqual(await main.screensShown(), ['main', 'login']);
      assert.deepEqual(requestsSent(requests), ['PUT /connections/sync'], 'the refused push signs out; nothing is pulled');
      assert.equal(await main.signInErrorText('login'), '로그인이 만료되었습니다. 다시 로그인하세요.');
      assert.deepEqual(await main.storedSignIn(), { token: null, username: null });

      await page.clock.runFor(30000);
      await main.flush();
      assert.deepEqual(commandsSent(calls), ['get_connections'], 'no health check runs');
    },
    {
      account: { token: 'a-token-the-service-never-gave', username: 'someone' },
      seed: seedList([{ id: 'kept', name: 'kept' }]),
      beforeOpen: async ({ page, main }) => {
        await main.watchScreens();
        await page.clock.install();
      },
    },
  );
});

test("an account's records that the local list lacks are added under new ids, then pushed", async () => {
  const held = [
    { id: 'acc-1', name: '사무실 PC', rustdesk_id: '111 222 333', password: 'pw1', auto_connect: true },
    { id: 'acc-2', name: '서버실', rustdesk_id: '444', password: '', auto_connect: false },
    { id: 'acc-3', name: '사무실 PC', rustdesk_id: '111 222 333', password: null, auto_connect: true },
  ];
  await withPage(
    async ({ main, calls, requests, backend, service, account }) => {
      const adds = calls.filter((call) => call.command === 'add_connection').map((call) => call.args);
      assert.deepEqual(adds, [
        { name: '사무실 PC', rustdeskId: '111 222 333', password: 'pw1', autoConnect: true },
        { name: '서버실', rustdeskId: '444', password: null, autoConnect: false },
        { name: '사무실 PC', rustdeskId: '111 222 333', password: null, autoConnect: true },
      ]);
      assert.deepEqual(requestsSent(requests), ['GET /connections', 'PUT /connections/sync'], 'nothing pushed first');

      const local = await backend.call('get_connections');
      assert.equal(local.length, 3);
      for (const entry of local) {
        assert.match(entry.id, UUID);
      }
      assert.equal(requests[1].body, pushBody(local), 'the whole list under the new ids, five keys in order');
      assert.deepEqual(
        (await service.accountList(account.token)).map((entry) => entry.id).sort(),
        local.map((entry) => entry.id).sort(),
      );

      assert.equal((await main.listNames()).length, 3);
      assert.deepEqual(await main.counts(), { online: 0, offline: 3, errors: null });
    },
    { accountList: held },
  );
});

test('with a local list the session start pushes before it pulls and adds nothing it holds', async () => {
  await withPage(
    async ({ calls, requests, backend, service, account }) => {
      assert.deepEqual(commandsSent(calls), SESSION_START_COMMANDS);
      assert.deepEqual(requestsSent(requests), ['PUT /connections/sync', 'GET /connections', 'PUT /connections/sync']);
      const local = await backend.call('get_connections');
      assert.equal(requests[0].body, pushBody(local));
      assert.deepEqual(
        (await service.accountList(account.token)).map((entry) => entry.id).sort(),
        ['a', 'b'],
      );
    },
    {
      seed: seedList([
        { id: 'a', name: 'alpha', password: 'secret' },
        { id: 'b', name: 'beta', auto_connect: false },
      ]),
      accountList: [{ id: 'x', name: 'elsewhere', rustdesk_id: '9', password: null, auto_connect: true }],
    },
  );
});

test('deleting the last PC pushes an empty list', async () => {
  await withPage(
    async ({ main, requests, answered, service, account }) => {
      assert.equal((await service.accountList(account.token)).length, 1);
      const before = requests.length;
      await main.select('only');
      await main.clickDetailButton('삭제');
      await waitUntil(() => requests.length > before, 'the push after the delete');
      await answered();
      assert.deepEqual(requests.slice(before), [
        { method: 'PUT', path: '/connections/sync', body: '{"connections":[]}' },
      ]);
      assert.deepEqual(await service.accountList(account.token), []);
      assert.equal(await main.listMessage.innerText(), '등록된 PC가 없습니다');
    },
    { seed: seedList([{ id: 'only', name: 'only' }]) },
  );
});

test('an import pushes nothing; the next add pushes the whole list', async () => {
  const imported = [record({ id: 'i1', name: '가져온 PC', rustdesk_id: '999', password: 'pw' })];
  const chosen = { choose_import_path: [] };
  await withPage(
    async ({ main, page, requests, answered, backend, service, account }) => {
      const before = requests.length;
      chosen.choose_import_path.push({
        ok: await fileInHome(backend, 'halvorin-config.json', JSON.stringify(imported)),
      });
      await main.clickTopBar('가져오기');
      await main.item('가져온 PC').waitFor();
      await page.waitForTimeout(300);
      assert.equal(requests.length, before, 'no request for the import');
      assert.deepEqual(await service.accountList(account.token), []);

      await main.addPc({ name: '새 PC', rustdeskId: '123 456', password: '' });
      await waitUntil(() => requests.length > before, 'the push after the add');
      await answered();
      const local = await backend.call('get_connections');
      assert.deepEqual(requests.slice(before).map((request) => request.body), [pushBody(local)]);
      assert.deepEqual(
        (await service.accountList(account.token)).map((entry) => entry.name).sort(),
        ['가져온 PC', '새 PC'],
      );
    },
    { answer: choosersAnswering(chosen) },
  );
});

test('the health tick 10 s after the session start marks an ended client Disconnected with one attempt', async () => {
  await withPage(
    async ({ main, page, calls }) => {
      const checks = () => calls.filter((call) => call.command === 'check_health').length;
      await page.evaluate(() => window.__select('c1'));
      assert.equal(await main.detailStatus.innerText(), '연결됨', 'the client has ended, unnoticed so far');

      await page.clock.runFor(9999);
      await main.flush();
      assert.equal(checks(), 0, 'no tick before 10 s');

      await page.clock.runFor(1);
      await waitUntil(() => checks() === 1, 'the first tick');
      await main.page.locator('.pc-item.disconnected').waitFor();
      assert.equal(await main.detailStatus.innerText(), '연결 안 됨');
      assert.equal(await main.infoValue('재연결 시도 횟수'), '1');
      assert.deepEqual(commandsSent(calls).slice(-1), ['check_health'], 'its answer brings the list');

      await page.clock.runFor(10000);
      await waitUntil(() => checks() === 2, 'the second tick');

      await main.signOut();
      await page.clock.runFor(30000);
      await main.flush();
      assert.equal(checks(), 2, 'signing out stops the timer');
    },
    {
      backend: { clientExits: true },
      seed: async (backend) => {
        // Without auto-reconnect: a drop stays a drop.
        await seedList([{ id: 'c1', name: 'dropping', auto_connect: false }])(backend);
        await backend.call('start_connection', { id: 'c1' });
      },
      beforeOpen: async ({ page }) => {
        await page.clock.install();
        await page.clock.pauseAt(Date.now() + 60000);
      },
    },
  );
});

// The session start's last load of the list, counted among its get_connections.
const CLOSING_REFRESH = SESSION_START_COMMANDS.filter((command) => command === 'get_connections').length;

test('signing out while the session start finishes leaves the sign-in screen and starts no timer', async () => {
  let holdClosingRefresh = false;
  let refreshAnswered = false;
  let startCommands = 0;
  let releaseRefresh;
  const refreshHeld = new Promise((held) => {
    releaseRefresh = held;
  });
  let refreshReached;
  const closingRefreshReached = new Promise((reached) => {
    refreshReached = reached;
  });
  await withPage(
    async ({ main, page, calls, account }) => {
      await main.signOut();
      holdClosingRefresh = true;
      await main.fillSignIn('login', account.username, account.password);
      await main.submitSignIn('login');
      await closingRefreshReached;

      await main.clickTopBar('로그아웃');
      await main.waitForSignInScreen('login', { focused: false });
      releaseRefresh();
      await waitUntil(() => refreshAnswered, 'the held refresh to be answered');
      await main.flush();
      await page.clock.runFor(30000);
      await main.flush();
      assert.equal(await main.app.locator('#login-username').count(), 1, 'the sign-in screen stays');
      assert.equal(await main.app.locator('.app-layout').count(), 0);
      assert.ok(!commandsSent(calls).includes('check_health'), 'no health check runs');
    },
    {
      answer: async (command, args, backend) => {
        if (command === 'get_connections' && holdClosingRefresh && ++startCommands === CLOSING_REFRESH) {
          refreshReached();
          await refreshHeld;
          const answer = await backend.send(command, args);
          refreshAnswered = true;
          return answer;
        }
        return backend.send(command, args);
      },
      beforeOpen: async ({ page }) => {
        await page.clock.install();
        await page.clock.pauseAt(Date.now() + 60000);
      },
    },
  );
});

test('a sign-out while the pull is adding records stops it: nothing is added or sent after it', async () => {
  const held = ['서버실', '사무실 PC', '창고', '회의실'].map((name, index) => ({
    id: `acc-${index}`,
    name,
    rustdesk_id: String(index),
    password: null,
    auto_connect: true,
  }));
  let holding = false;
  let adds = 0;
  let addAnswered = 0;
  let releaseAdd;
  const addHeld = new Promise((release) => {
    releaseAdd = release;
  });
  let addReached;
  const secondAddReached = new Promise((reached) => {
    addReached = reached;
  });
  await withPage(
    async ({ main, calls, requests, answered, backend, service, account }) => {
      await main.signOut();
      // The sign-out ended the page's token; another sign-in fills the account.
      await service.setAccountList((await service.signIn(account)).token, held);
      holding = true;
      await main.fillSignIn('login', account.username, account.password);
      await main.submitSignIn('login');
      await secondAddReached;

      const sentBefore = requests.length;
      await main.clickTopBar('로그아웃');
      await main.waitForSignInScreen('login', { focused: false });
      releaseAdd();
      await waitUntil(() => addAnswered === 2, 'the held add to be answered');
      await main.flush();
      await main.settle();
      await answered();

      assert.equal(calls.filter((call) => call.command === 'add_connection').length, 2, 'no add after the sign-out');
      assert.deepEqual(
        requestsSent(requests.slice(sentBefore)),
        ['POST /auth/logout'],
        'nothing sent after the sign-out but the end of its token',
      );
      assert.equal((await backend.call('get_connections')).length, 2);
      assert.equal(await main.app.locator('#login-username').count(), 1, 'the sign-in screen stays');
    },
    {
      answer: async (command, args, backend) => {
        if (command !== 'add_connection' || !holding) {
          return backend.send(command, args);
        }
        adds += 1;
        if (adds === 2) {
          addReached();
          await addHeld;
        }
        const answer = await backend.send(command, args);
        addAnswered += 1;
        return answer;
      },
    },
  );
});

test('a PC added while the account list is on its way is not added again by the pull', async () => {
  let releaseList;
  const listHeld = new Promise((release) => {
    releaseList = release;
  });
  let listReached;
  const listOnItsWay = new Promise((reached) => {
    listReached = reached;
  });
  await withPage(async ({ main, page, calls, answered, backend, service, account }) => {
    await main.signOut();
    await page.route(`${service.base}/connections`, async (route) => {
      if (route.request().method() === 'GET') {
        listReached();
        await listHeld;
      }
      await route.continue();
    });
    await main.fillSignIn('login', account.username, account.password);
    await main.submitSignIn('login');
    await listOnItsWay;

    await main.addPc({ name: '방금 추가한 PC', rustdeskId: '123' });
    releaseList();
    const loads = () => calls.filter((call) => call.command === 'get_connections').length;
    await waitUntil(() => loads() >= 4, 'the session start');
    await answered();
    await main.settle();
    await answered();

    assert.deepEqual(
      calls.filter((call) => call.command === 'add_connection').map((call) => call.args.name),
      ['방금 추가한 PC'],
    );
    assert.equal((await backend.call('get_connections')).length, 1);
    assert.deepEqual(await main.listNames(), ['방금 추가한 PC']);
  });
});

test('pushed records carry their tags, [] for none; a pulled record takes its tags as far as they can be tags', async () => {
  const long = '긴'.repeat(41);
  await withPage(
    async ({ requests, answered, backend }) => {
      await answered();
      const pushed = JSON.parse(requests.find((request) => request.method === 'PUT').body).connections;
      const local = Object.fromEntries(pushed.filter((entry) => entry.id === 'a' || entry.id === 'b').map((entry) => [entry.id, entry.tags]));
      assert.deepEqual(local, { a: ['본점', '계산대'], b: [] });
      const added = (await backend.call('get_connections')).find((pc) => pc.name === 'elsewhere');
      assert.deepEqual(added.tags, ['지점', 'x']);
    },
    {
      seed: seedList([
        { id: 'a', name: 'alpha', tags: ['본점', '계산대'] },
        { id: 'b', name: 'beta' },
      ]),
      beforeOpen: async ({ page }) => {
        // The account's copy as a service that keeps tags gives it.
        await page.route(/\/connections$/, (route) =>
          route.request().method() === 'GET'
            ? route.fulfill({
                status: 200,
                contentType: 'application/json',
                headers: { 'access-control-allow-origin': '*' },
                body: JSON.stringify([
                  { id: 'x', name: 'elsewhere', rustdesk_id: '9', password: null, auto_connect: true, tags: [' 지점 ', long, 'x', 'X', 7] },
                ]),
              })
            : route.continue(),
        );
      },
    },
  );
});
