// What the sign-in screens show for each kind of answer, against a stand-in for the service.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startStandIn } from './support/account-service.mjs';
import { usePageHarness } from './support/harness.mjs';

const JSON_TYPE = 'application/json';
const BAD_GATEWAY = '<html><head><title>502 Bad Gateway</title></head><body><h1>502 Bad Gateway</h1></body></html>';

let reply = () => ({ status: 500, type: JSON_TYPE, body: '{}' });
const withPage = usePageHarness({ startService: (origin) => startStandIn(origin, (...args) => reply(...args)) });

test('each kind of failed answer shows its message and signs nobody in', async () => {
  const cases = [
    { screen: 'login', status: 502, type: 'text/html', body: BAD_GATEWAY, shown: '서버 연결 실패' },
    { screen: 'reg', status: 502, type: 'text/html', body: BAD_GATEWAY, shown: '서버 연결 실패' },
    { screen: 'login', status: 200, type: 'text/html', body: BAD_GATEWAY, shown: '서버 연결 실패' },
    { screen: 'login', drop: true, shown: '서버 연결 실패' },
    { screen: 'login', status: 400, type: JSON_TYPE, body: '{}', shown: '로그인 실패' },
    { screen: 'reg', status: 400, type: JSON_TYPE, body: '{}', shown: '가입 실패' },
    { screen: 'login', status: 401, type: JSON_TYPE, body: '{"error":""}', shown: '로그인 실패' },
    { screen: 'reg', status: 409, type: JSON_TYPE, body: '{"error":42}', shown: '가입 실패' },
    {
      screen: 'reg',
      status: 409,
      type: JSON_TYPE,
      body: '{"error":"<b>이미 사용 중인 아이디입니다</b>"}',
      shown: '<b>이미 사용 중인 아이디입니다</b>',
    },
  ];
  await withPage(
    async ({ main, page, calls }) => {
      await main.waitForSignInScreen('login');
      let current = 'login';
      for (const { screen, shown, ...answer } of cases) {
        await main.drawSignInScreen(current, screen);
        current = screen;
        assert.equal(await main.signInError(screen).isVisible(), false);
        reply = () => answer;
        await main.fillSignIn(screen, 'operator', 'secret');
        await main.submitSignIn(screen);
        assert.equal(await main.signInErrorText(screen), shown, JSON.stringify(answer));
        assert.equal(await page.locator('#app b').count(), 0);
      }
      assert.deepEqual(await main.storedSignIn(), { token: null, username: null });
      assert.deepEqual(
        calls.map((call) => call.command),
        ['get_machine_id'],
        'the machine id is asked once, and nothing else runs',
      );
    },
    { account: null },
  );
});

test("the name is sent trimmed and the password as typed, name first, then the back end's machine id", async () => {
  await withPage(
    async ({ main, requests, backend }) => {
      reply = () => ({ status: 401, type: JSON_TYPE, body: '{"error":"no"}' });
      await main.waitForSignInScreen('login');
      await main.fillSignIn('login', '\t operator  ', '   ');
      await main.submitSignIn('login');
      assert.equal(await main.signInErrorText('login'), 'no');
      const machine = await backend.call('get_machine_id');
      assert.deepEqual(requests, [
        { method: 'POST', path: '/auth/login', body: `{"username":"operator","password":"   ","machine":"${machine}"}` },
      ]);
    },
    { account: null },
  );
});

test('a session start that fails after the reply shows 서버 연결 실패 and keeps the sign-in', async () => {
  const answer = (command) => ({ error: `${command} refused` });
  await withPage(
    async ({ main, calls, requests }) => {
      reply = () => ({ status: 200, type: JSON_TYPE, body: '{"token":"tok-1","username":"Operator"}' });
      await main.waitForSignInScreen('login');
      await main.fillSignIn('login', 'operator', 'secret');
      await main.submitSignIn('login');
      assert.equal(await main.signInErrorText('login'), '서버 연결 실패');
      assert.deepEqual(await main.storedSignIn(), { token: 'tok-1', username: 'Operator' });
      assert.deepEqual(
        calls.map((call) => call.command),
        ['get_machine_id', 'get_connections'],
      );
      assert.equal(requests[0].body, '{"username":"operator","password":"secret"}', 'no machine id: none is sent');
    },
    { account: null, answer },
  );
});
