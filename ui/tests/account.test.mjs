// The account's safety against the real account service: a PC deleted while signed out stays
// deleted, a new password ends the other sign-ins, two-step sign-in, and the account deleted.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { usePageHarness, waitUntil } from './support/harness.mjs';
import { readQrCode } from './support/qr.mjs';
import { SettingsDialog } from './support/settings-page.mjs';
import { totp } from './support/totp.mjs';

const withPage = usePageHarness();

const names = (records) => records.map((entry) => entry.name).sort();

// Loads the page signed in to `account` ({ token, username }) and opens the settings once the
// session has started.
async function openSettingsAs(account, { main, page, calls }) {
  await main.storeSignIn(account);
  await main.goto();
  await waitUntil(() => calls.some((call) => call.command === 'get_online_states'), 'the session start');
  const settings = new SettingsDialog(page);
  await settings.open();
  return settings;
}

test('a PC deleted on this machine while signed out does not come back at the next sign-in', async () => {
  await withPage(async ({ main, page, backend, service, answered }) => {
    const account = await service.newAccount();
    const other = await service.signIn(account);
    await main.fillSignIn('login', account.username, account.password);
    await main.submitSignIn('login');
    await page.locator('.app-layout').waitFor();
    await main.addPc({ name: '지울 PC', rustdeskId: '111 111 111' });
    await main.addPc({ name: '남길 PC', rustdeskId: '222 222 222' });
    await answered();
    await waitUntil(async () => (await service.accountList(other.token)).length === 2, 'both PCs in the account');

    await main.signOut();
    await answered();
    const [gone] = (await backend.call('get_connections')).filter((entry) => entry.name === '지울 PC');
    await backend.call('remove_connection', { id: gone.id });
    await main.fillSignIn('login', account.username, account.password);
    await main.submitSignIn('login');
    await page.locator('.app-layout').waitFor();
    await waitUntil(async () => (await service.accountList(other.token)).length === 1, 'the deletion to reach the account');
    await answered();
    await main.settle();
    assert.deepEqual(names(await backend.call('get_connections')), ['남길 PC'], 'the pull brings nothing back');
    assert.deepEqual(names(await service.accountList(other.token)), ['남길 PC']);
  }, { account: null });
});

test('the last PC removed while the account refused the token does not come back at the next sign-in', async () => {
  await withPage(async ({ main, page, backend, service, answered }) => {
    const account = await service.newAccount();
    const other = await service.signIn(account);
    await main.fillSignIn('login', account.username, account.password);
    await main.submitSignIn('login');
    await page.locator('.app-layout').waitFor();
    await main.addPc({ name: '마지막 PC', rustdeskId: '333 333 333' });
    await answered();
    await waitUntil(async () => (await service.accountList(other.token)).length === 1, 'the PC in the account');

    // The token ends elsewhere: the removal's push is refused and signs the page out.
    await service.request('POST', '/auth/logout', { token: (await main.storedSignIn()).token });
    await main.select('마지막 PC');
    main.answerNextDialog(true);
    await main.clickDetailButton('삭제');
    await main.waitForSignInScreen('login', { focused: false });
    await answered();
    await main.settle();
    assert.equal(await main.signInErrorText('login'), '로그인이 만료되었습니다. 다시 로그인하세요.');
    assert.deepEqual(await backend.call('get_connections'), []);
    assert.equal((await service.accountList(other.token)).length, 1, 'the account has not heard of it');

    await main.fillSignIn('login', account.username, account.password);
    await main.submitSignIn('login');
    await page.locator('.app-layout').waitFor();
    await waitUntil(async () => (await service.accountList(other.token)).length === 0, 'the removal to reach the account');
    await answered();
    await main.settle();
    assert.deepEqual(await backend.call('get_connections'), [], 'the pull brings nothing back');
  }, { account: null });
});

test('비밀번호 변경 keeps this sign-in, ends the others and takes the new password from then on', async () => {
  await withPage(
    async (context) => {
      const { main, service } = context;
      const account = await service.newAccount();
      const other = await service.signIn(account);
      const settings = await openSettingsAs(account, context);
      await settings.accountButton('비밀번호 변경').click();
      await settings.submitAccountForm(
        { 'old-password': `${account.password}-wrong`, 'new-password': 'new-pass-1', 'new-password-again': 'new-pass-1' },
        'password-submit',
      );
      assert.equal(await settings.accountFormError(), '비밀번호가 올바르지 않습니다');
      assert.equal((await main.storedSignIn()).token, account.token, 'a wrong password is no sign-out');
      await settings.submitAccountForm({ 'old-password': account.password }, 'password-submit');
      assert.equal(await settings.accountMessageText(), '비밀번호를 바꿨습니다. 다른 PC의 로그인은 모두 끝났습니다.');
      assert.equal(await service.acceptsToken(account.token), true, 'this sign-in stays');
      assert.equal(await service.acceptsToken(other.token), false, 'the other one ends');
      const signIn = (password) => service.request('POST', '/auth/login', { body: { username: account.username, password } });
      assert.equal((await signIn(account.password)).status, 401);
      assert.equal((await signIn('new-pass-1')).status, 200);
    },
    { account: null },
  );
});

test('2단계 인증: turned on with the key shown, asked at the next sign-in, a recovery code once, turned off with a code', async () => {
  await withPage(
    async (context) => {
      const { main, page, service } = context;
      const account = await service.newAccount();
      const settings = await openSettingsAs(account, context);
      await settings.accountButton('2단계 인증 켜기').click();
      await settings.accountField('two-step-code').waitFor();
      const secret = await settings.twoStepSecret();
      assert.match(readQrCode(await settings.twoStepQrMarkup()), new RegExp(`^otpauth://totp/.*[?&]secret=${secret}(&|$)`));
      await settings.submitAccountForm({ 'two-step-code': totp(secret) }, 'two-step-submit');
      await settings.accountField('recovery-codes').waitFor();
      const recovery = await settings.recoveryCodes();
      assert.equal(recovery.length, 10);
      await settings.closeButton.click();

      await main.signOut();
      assert.equal(await service.acceptsToken(account.token), false, 'the sign-out ended the token');
      await main.fillSignIn('login', account.username, account.password);
      await main.submitSignIn('login');
      await page.locator('#login-code').waitFor();
      assert.deepEqual(await main.storedSignIn(), { token: null, username: null }, 'the password alone signs nobody in');
      await page.locator('#login-code').fill(recovery[3]);
      await page.locator('#login-code').press('Enter');
      await page.locator('.app-layout').waitFor();
      const signedIn = await main.storedSignIn();
      assert.equal(signedIn.username, account.username);
      assert.equal(await service.acceptsToken(signedIn.token), true);

      const { body: step } = await service.request('POST', '/auth/login', { body: { username: account.username, password: account.password } });
      assert.equal(step.second_step, true);
      const reused = await service.request('POST', '/auth/login/second', { body: { ticket: step.ticket, code: recovery[3] } });
      assert.equal(reused.status, 401, 'a recovery code serves once');

      await settings.open();
      await settings.accountButton('2단계 인증 끄기').click();
      // The code of the enabling step may not serve twice; the next step's is taken with its skew.
      await settings.submitAccountForm(
        { 'two-step-off-password': account.password, 'two-step-off-code': totp(secret, Date.now() + 30000) },
        'two-step-off-submit',
      );
      assert.equal(await settings.accountMessageText(), '2단계 인증을 껐습니다.');
      const plain = await service.request('POST', '/auth/login', { body: { username: account.username, password: account.password } });
      assert.equal(typeof plain.body.token, 'string', 'the password alone signs in again');
    },
    { account: null },
  );
});

test('계정 삭제 deletes the account at the service and signs the page out; the PCs of this machine stay', async () => {
  await withPage(
    async (context) => {
      const { main, service, backend } = context;
      const account = await service.newAccount();
      await backend.call('add_connection', { name: '남는 PC', rustdeskId: '333', password: null, autoConnect: false });
      const settings = await openSettingsAs(account, context);
      await settings.accountButton('계정 삭제').click();
      await settings.submitAccountForm({ 'delete-name': account.username, 'delete-password': 'wrong-password' }, 'delete-submit');
      assert.equal(await settings.accountFormError(), '비밀번호가 올바르지 않습니다');
      await settings.submitAccountForm({ 'delete-password': account.password }, 'delete-submit');
      await main.waitForSignInScreen('login');
      assert.equal(await main.signInErrorText('login'), '계정을 삭제했습니다.');
      assert.equal(await service.acceptsToken(account.token), false);
      const signIn = await service.request('POST', '/auth/login', { body: { username: account.username, password: account.password } });
      assert.equal(signIn.status, 401, 'the account is gone');
      assert.deepEqual(names(await backend.call('get_connections')), ['남는 PC']);
    },
    { account: null },
  );
});
