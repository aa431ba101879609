// Signing out, by the operator and by a service that no longer takes the token, against a
// stand-in for the service.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startStandIn } from './support/account-service.mjs';
import { usePageHarness, waitUntil } from './support/harness.mjs';

const JSON_TYPE = 'application/json';
const EXPIRED = '로그인이 만료되었습니다. 다시 로그인하세요.';
const SIGNED_IN = { token: 'tok-1', username: 'Operator' };

const ok = (body) => ({ status: 200, type: JSON_TYPE, body: JSON.stringify(body) });
const refused = { status: 401, type: JSON_TYPE, body: '{"error":"로그인이 필요합니다"}' };
// An empty account that takes every push.
const emptyAccount = (method, path) => {
  if (method === 'GET' && path === '/connections') {
    return ok([]);
  }
  return ok({ saved: 0 });
};

let reply = emptyAccount;
const withPage = usePageHarness({ startService: (origin) => startStandIn(origin, (...args) => reply(...args)) });

const requestsSent = (requests) => requests.map((request) => `${request.method} ${request.path}`);

async function sessionStarted(calls) {
  await waitUntil(() => calls.some((call) => call.command === 'get_online_states'), 'the session start');
}

test('로그아웃 signs out at once, however long the service takes to end the token it is sent', async () => {
  let endToken;
  const ended = new Promise((done) => {
    endToken = done;
  });
  reply = (method, path, body, authorization) => {
    if (path === '/auth/logout') {
      return ended.then(() => ok({}));
    }
    return emptyAccount(method, path, body, authorization);
  };
  await withPage(
    async ({ main, calls, service }) => {
      await sessionStarted(calls);
      await main.clickTopBar('로그아웃');
      await main.waitForSignInScreen('login');
      assert.deepEqual(await main.storedSignIn(), { token: null, username: null });
      assert.equal(await main.signInError('login').isVisible(), false, 'no message for a sign-out of the operator');
      await waitUntil(() => service.requests.some((request) => request.path === '/auth/logout'), 'the logout');
      const logout = service.requests.find((request) => request.path === '/auth/logout');
      assert.deepEqual(
        { method: logout.method, authorization: logout.authorization, body: logout.body },
        { method: 'POST', authorization: 'Bearer tok-1', body: '' },
      );
      endToken();
    },
    { account: SIGNED_IN },
  );
});

test('a 401 to the pull, to the push at the start or to the push after an add signs out with the message', async () => {
  const cases = [
    { what: 'the pull', refuse: (method) => method === 'GET', sent: ['GET /connections'] },
    {
      what: 'the push at the start',
      seed: true,
      refuse: (method) => method === 'PUT',
      sent: ['PUT /connections/sync'],
    },
    {
      what: 'the push after an add',
      add: true,
      refuse: (method, path, pushes) => method === 'PUT' && pushes > 1,
      sent: ['GET /connections', 'PUT /connections/sync', 'PUT /connections/sync'],
    },
  ];
  for (const { what, seed, add, refuse, sent } of cases) {
    let pushes = 0;
    reply = (method, path, body, authorization) => {
      pushes += method === 'PUT' ? 1 : 0;
      return refuse(method, path, pushes) ? refused : emptyAccount(method, path, body, authorization);
    };
    await withPage(
      async ({ main, calls, requests, answered }) => {
        if (add) {
          await sessionStarted(calls);
          await main.addPc({ name: '사무실 PC', rustdeskId: '123 456 789' });
        }
        await main.waitForSignInScreen('login', { focused: false });
        assert.equal(await main.signInErrorText('login'), EXPIRED, what);
        assert.deepEqual(await main.storedSignIn(), { token: null, username: null }, what);
        await answered();
        assert.deepEqual(requestsSent(requests), sent, `${what}: nothing after the 401, no logout`);
        const afterSignOut = calls.length;
        await new Promise((done) => setTimeout(done, 300));
        assert.equal(calls.length, afterSignOut, `${what}: the timers stopped`);
      },
      {
        account: SIGNED_IN,
        seed: seed ? (backend) => backend.call('add_connection', {
          name: 'kept',
          rustdeskId: '1',
          password: null,
          autoConnect: false,
        }) : undefined,
      },
    );
  }
});

test('a 401 that answers the token of an earlier sign-in leaves the newer sign-in alone', async () => {
  let refuseOld;
  const oldRefused = new Promise((done) => {
    refuseOld = done;
  });
  reply = (method, path, body, authorization) => {
    if (method === 'PUT' && authorization === 'Bearer tok-1') {
      return oldRefused.then(() => refused);
    }
    if (path === '/auth/login') {
      return ok({ token: 'tok-2', username: 'Operator' });
    }
    return emptyAccount(method, path, body, authorization);
  };
  await withPage(
    async ({ main, page, calls, service }) => {
      await waitUntil(() => service.requests.some((request) => request.authorization === 'Bearer tok-1'), 'the first push');
      await main.clickTopBar('로그아웃');
      await main.waitForSignInScreen('login');
      await main.fillSignIn('login', 'operator', 'secret');
      await main.submitSignIn('login');
      await page.locator('.app-layout').waitFor();
      await waitUntil(() => calls.filter((call) => call.command === 'get_online_states').length > 0, 'the new session');
      refuseOld();
      await waitUntil(
        () => service.requests.filter((request) => request.authorization === 'Bearer tok-2').length >= 2,
        'the new sign-in at work',
      );
      await new Promise((done) => setTimeout(done, 200));
      assert.deepEqual(await main.storedSignIn(), { token: 'tok-2', username: 'Operator' });
      assert.equal(await page.locator('.app-layout').count(), 1);
    },
    {
      account: SIGNED_IN,
      seed: (backend) => backend.call('add_connection', { name: 'kept', rustdeskId: '1', password: null, autoConnect: false }),
    },
  );
});
