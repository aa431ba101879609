// The sign-in of an account that asks for a code of an authenticator app, against a stand-in
// for the service.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { seriousFindings } from './support/accessibility.mjs';
import { startStandIn } from './support/account-service.mjs';
import { usePageHarness, waitUntil } from './support/harness.mjs';

const JSON_TYPE = 'application/json';
const answer = (status, body) => ({ status, type: JSON_TYPE, body: JSON.stringify(body) });

// A service whose account "operator" / "secret" asks for the code 123456 or the recovery code
// "abcd-efgh", each ticket once.
function twoStepService() {
  let tickets = 0;
  const open = new Set();
  return (method, path, body) => {
    const sent = body === '' ? null : JSON.parse(body);
    if (path === '/auth/login') {
      if (sent.username !== 'operator' || sent.password !== 'secret') {
        return answer(401, { error: '아이디 또는 비밀번호가 올바르지 않습니다' });
      }
      tickets += 1;
      open.add(`ticket-${tickets}`);
      return answer(200, { second_step: true, ticket: `ticket-${tickets}` });
    }
    if (path === '/auth/login/second') {
      const known = open.delete(sent.ticket);
      if (!known || !['123456', 'abcd-efgh'].includes(sent.code)) {
        return answer(401, { error: '인증 코드가 올바르지 않습니다' });
      }
      return answer(200, { token: 'tok-2', username: 'Operator' });
    }
    if (method === 'GET' && path === '/connections') {
      return answer(200, []);
    }
    return answer(200, { saved: 0 });
  };
}

let reply = twoStepService();
const withPage = usePageHarness({ startService: (origin) => startStandIn(origin, (...args) => reply(...args)) });

const codeField = (page) => page.locator('#login-code');

test('a right password asks for 인증 코드; a wrong code is shown and the next one signs in afresh', async () => {
  reply = twoStepService();
  await withPage(
    async ({ main, page, requests, answered, backend }) => {
      const machine = await backend.call('get_machine_id');
      await main.waitForSignInScreen('login');
      assert.equal(await codeField(page).count(), 0, 'no code field before the service asks for one');
      await main.fillSignIn('login', 'operator', 'secret');
      await main.submitSignIn('login');
      await codeField(page).waitFor();
      await page.waitForFunction(() => document.activeElement?.id === 'login-code');
      assert.equal(await page.locator('label[for="login-code"]').textContent(), '인증 코드');
      assert.deepEqual(await main.storedSignIn(), { token: null, username: null });
      assert.equal(await main.signInError('login').isVisible(), false);

      await codeField(page).press('Enter');
      assert.equal(await main.signInErrorText('login'), '인증 코드를 입력하세요');
      assert.deepEqual(await seriousFindings(page), [], 'the sign-in screen with its code field');
      await codeField(page).fill('000000');
      await codeField(page).press('Enter');
      await waitUntil(async () => (await main.signInError('login').innerText()) === '인증 코드가 올바르지 않습니다', 'the refusal');
      await codeField(page).fill(' 123456 ');
      await main.submitSignIn('login');
      await page.locator('.app-layout').waitFor();
      assert.deepEqual(await main.storedSignIn(), { token: 'tok-2', username: 'Operator' });
      await answered();

      const posts = requests.filter((request) => request.method === 'POST');
      const login = JSON.stringify({ username: 'operator', password: 'secret', machine });
      assert.deepEqual(posts, [
        { method: 'POST', path: '/auth/login', body: login },
        { method: 'POST', path: '/auth/login/second', body: '{"ticket":"ticket-1","code":"000000"}' },
        { method: 'POST', path: '/auth/login', body: login },
        { method: 'POST', path: '/auth/login/second', body: '{"ticket":"ticket-2","code":"123456"}' },
      ]);
    },
    { account: null },
  );
});

test('an edit of the name or the password drops the ticket; a recovery code signs in as a code does', async () => {
  reply = twoStepService();
  await withPage(
    async ({ main, page, requests }) => {
      await main.waitForSignInScreen('login');
      await main.fillSignIn('login', 'operator', 'wrong');
      await main.submitSignIn('login');
      assert.equal(await main.signInErrorText('login'), '아이디 또는 비밀번호가 올바르지 않습니다');
      assert.equal(await codeField(page).count(), 0);

      await main.signInField('login', 'password').fill('secret');
      await main.submitSignIn('login');
      await codeField(page).waitFor();
      await main.signInField('login', 'password').fill('secret!');
      await main.signInField('login', 'password').fill('secret');
      await codeField(page).fill('abcd-efgh');
      await main.submitSignIn('login');
      await page.locator('.app-layout').waitFor();
      assert.deepEqual(
        requests.filter((request) => request.method === 'POST').map((request) => request.path),
        ['/auth/login', '/auth/login', '/auth/login', '/auth/login/second'],
      );
      const second = requests.filter((request) => request.path === '/auth/login/second');
      assert.deepEqual(
        second.map((request) => request.body),
        ['{"ticket":"ticket-2","code":"abcd-efgh"}'],
        'the ticket of the password sent after the edit',
      );
    },
    { account: null },
  );
});
