import assert from 'node:assert/strict';
import { test } from 'node:test';

import { totp } from '../../ui/tests/support/totp.mjs';
import { describeWithAccounts } from './account-service.js';
import { Home, invoke, startProgram, stopProgram, waitFor } from './program.js';
import { screen } from './screens.js';

const text = (session, css) => session.execute('return document.querySelector(arguments[0])?.textContent ?? null', css);

async function openSettings(session) {
  await screen.clickOn(session, '.sidebar-header button[title="설정"]');
  await screen.waitFor(session, '#account-panel', 'the account part of the settings');
  // The dialog takes the focus a moment after it opens; typing before then could lose keys.
  await waitFor(() => session.execute('return document.activeElement?.id === "settings-choose"'), 'the settings');
}

async function accountButton(session, label) {
  const index = await session.execute(
    `return [...document.querySelectorAll('#account-panel .account-actions button')].findIndex((b) => b.textContent === arguments[0])`,
    label,
  );
  assert.ok(index >= 0, `no button ${label}`);
  await screen.clickOn(session, `#account-panel .account-actions button:nth-child(${index + 1})`);
}

const flow = 'the account made safe in the real program';
await describeWithAccounts(flow, (accounts) => {
  test('two-step sign-in, a sign-out that ends the token, a new password, and the account deleted', async (t) => {
    const home = await Home.create();
    const session = await startProgram(home);
    t.after(async () => {
      await stopProgram(session);
      await home.remove();
    });
    const machine = (await invoke(session, 'get_machine_id', {})).value;
    assert.match(machine, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    await screen.register(session, 'operator-e', 'pass-e-1');
    await screen.addPc(session, '금고실', 'e2e 123 123 123');

    await openSettings(session);
    await accountButton(session, '2단계 인증 켜기');
    await screen.waitFor(session, '#account-two-step-code', 'the two-step setup');
    assert.equal(await session.execute('return !!document.querySelector("#account-form .account-qr svg path")'), true);
    const secret = (await text(session, '#account-two-step-secret')).replaceAll(' ', '');
    await screen.type(session, '#account-two-step-code', totp(secret));
    await screen.clickOn(session, '#account-two-step-submit');
    await screen.waitFor(session, '#account-recovery-codes li', 'the recovery codes');
    const recovery = await session.execute(
      'return [...document.querySelectorAll("#account-recovery-codes li")].map((item) => item.textContent)',
    );
    assert.equal(recovery.length, 10);
    await screen.clickOn(session, '#account-recovery-done');
    await screen.clickOn(session, '#settings-close');

    const firstToken = await screen.token(session);
    await screen.clickOn(session, 'button[onclick="__logout()"]');
    await screen.waitFor(session, '#login-username', 'the sign-in screen');
    await waitFor(
      async () => (await accounts().request('GET', '/connections', { token: firstToken })).status === 401,
      'the service to end the token of the sign-out',
    );

    await waitFor(() => session.execute('return document.activeElement?.id === "login-username"'), 'the sign-in screen');
    await screen.type(session, '#login-username', 'operator-e');
    await screen.type(session, '#login-password', 'pass-e-1');
    await screen.clickOn(session, '#login-btn');
    await screen.waitFor(session, '#login-code', 'the code field');
    assert.equal(await text(session, 'label[for="login-code"]'), '인증 코드');
    await screen.type(session, '#login-code', recovery[0]);
    await screen.clickOn(session, '#login-btn');
    await screen.waitFor(session, '.app-layout', 'the main screen');
    await waitFor(async () => (await screen.names(session)).length === 1, 'the list');

    await openSettings(session);
    await accountButton(session, '비밀번호 변경');
    await screen.waitFor(session, '#account-old-password');
    await screen.type(session, '#account-old-password', 'pass-e-1');
    await screen.type(session, '#account-new-password', 'pass-e-2');
    await screen.type(session, '#account-new-password-again', 'pass-e-2');
    await screen.clickOn(session, '#account-password-submit');
    await waitFor(async () => (await text(session, '#account-message'))?.startsWith('비밀번호를 바꿨습니다'), 'the change');
    const refused = await accounts().request('POST', '/auth/login', {
      body: { username: 'operator-e', password: 'pass-e-1' },
    });
    assert.notEqual(refused.status, 200, 'the old password no longer signs in');

    await accountButton(session, '계정 삭제');
    await screen.waitFor(session, '#account-delete-name');
    await screen.type(session, '#account-delete-name', 'operator-e');
    await screen.type(session, '#account-delete-password', 'pass-e-2');
    await screen.clickOn(session, '#account-delete-submit');
    await screen.waitFor(session, '#login-username', 'the sign-in screen after the deletion');
    assert.equal(await text(session, '#login-error'), '계정을 삭제했습니다.');
    assert.equal(await screen.token(session), null);
    const gone = await accounts().request('POST', '/auth/login', { body: { username: 'operator-e', password: 'pass-e-2' } });
    assert.equal(gone.status, 401, 'the account is gone');
    assert.deepEqual(
      (await invoke(session, 'get_connections', {})).value.map((pc) => pc.name),
      ['금고실'],
      'the PCs saved on this machine stay',
    );
  });
});
