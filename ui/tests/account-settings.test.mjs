// The account's part of the settings dialog against a stand-in for the service: what each form
// checks, sends and shows for each kind of answer.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { seriousFindings } from './support/accessibility.mjs';
import { startStandIn } from './support/account-service.mjs';
import { repoRoot } from './support/backend.mjs';
import { usePageHarness, waitUntil } from './support/harness.mjs';
import { readQrCode } from './support/qr.mjs';
import { SettingsDialog } from './support/settings-page.mjs';

const JSON_TYPE = 'application/json';
const SIGNED_IN = { token: 'tok-1', username: '운영자.kim' };
const SECRET = 'JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP';
const URI = `otpauth://totp/Halvorin%20Manager:%EC%9A%B4%EC%98%81%EC%9E%90.kim?secret=${SECRET}&issuer=Halvorin%20Manager`;
const RECOVERY = Array.from({ length: 10 }, (_, index) => `rc${index}-abcd-efgh`);

const answer = (status, body) => ({ status, type: JSON_TYPE, body: typeof body === 'string' ? body : JSON.stringify(body) });
const wrongPassword = answer(403, { error: '비밀번호가 올바르지 않습니다' });

// The account 운영자.kim with the password "secret" and the authenticator's code 123456.
function service(method, path, body) {
  const sent = body === '' ? null : JSON.parse(body);
  switch (`${method} ${path}`) {
    case 'GET /connections':
      return answer(200, []);
    case 'PUT /connections/sync':
      return answer(200, { saved: 0 });
    case 'POST /auth/password':
      if (sent.password !== 'secret') {
        return wrongPassword;
      }
      return sent.new_password.length < 4 ? answer(400, { error: '비밀번호는 4자 이상이어야 합니다' }) : answer(200, {});
    case 'DELETE /account':
      return sent.password === 'secret' ? answer(200, {}) : wrongPassword;
    case 'POST /auth/totp/setup':
      return answer(200, { secret: SECRET, otpauth_uri: URI });
    case 'POST /auth/totp/enable':
      return sent.code === '123456' ? answer(200, { recovery_codes: RECOVERY }) : answer(400, { error: '인증 코드가 올바르지 않습니다' });
    case 'POST /auth/totp/disable':
      return sent.password === 'secret' && sent.code === '123456' ? answer(200, {}) : wrongPassword;
    default:
      return answer(404, {});
  }
}

let reply = service;
const withPage = usePageHarness({ startService: (origin) => startStandIn(origin, (...args) => reply(...args)) });

// Runs `body` with the settings open on a signed-in page; `sent()` gives the requests of the
// account's part that the stand-in got since, with their bodies parsed.
async function withSettings(body) {
  reply = service;
  await withPage(
    async (context) => {
      const { page, calls, service: standIn } = context;
      await waitUntil(() => calls.some((call) => call.command === 'get_online_states'), 'the session start');
      const settings = new SettingsDialog(page);
      await settings.open();
      const from = standIn.requests.length;
      const sent = () =>
        standIn.requests
          .slice(from)
          .map(({ method, path, body: text, authorization }) => ({
            request: `${method} ${path}`,
            body: text === '' ? null : JSON.parse(text),
            authorization,
          }));
      await body({ ...context, settings, sent });
    },
    { account: SIGNED_IN },
  );
}

test('비밀번호 변경: the fields are checked, the service says why it refuses, and a change is reported', async () => {
  await withSettings(async ({ settings, sent }) => {
    assert.equal(await settings.accountName.textContent(), '운영자.kim');
    await settings.accountButton('비밀번호 변경').click();
    assert.equal(await settings.accountField('new-password').getAttribute('placeholder'), '비밀번호 입력 (4자 이상)');
    assert.deepEqual(await seriousFindings(settings.page), [], 'the password form');
    const cases = [
      [{ 'old-password': '', 'new-password': 'new-pass', 'new-password-again': 'new-pass' }, '현재 비밀번호와 새 비밀번호를 입력하세요'],
      [{ 'old-password': 'secret', 'new-password': 'new-pass', 'new-password-again': 'new-pas' }, '새 비밀번호가 서로 다릅니다'],
      [{ 'old-password': 'wrong', 'new-password': 'new-pass', 'new-password-again': 'new-pass' }, '비밀번호가 올바르지 않습니다'],
      [{ 'old-password': 'secret', 'new-password': 'abc', 'new-password-again': 'abc' }, '비밀번호는 4자 이상이어야 합니다'],
    ];
    for (const [fields, shown] of cases) {
      await settings.submitAccountForm(fields, 'password-submit');
      assert.equal(await settings.accountFormError(), shown, JSON.stringify(fields));
      await waitUntil(async () => !(await settings.accountField('password-submit').isDisabled()), 'the answer');
    }
    await settings.submitAccountForm(
      { 'old-password': 'secret', 'new-password': ' new pass ', 'new-password-again': ' new pass ' },
      'password-submit',
    );
    assert.equal(await settings.accountMessageText(), '비밀번호를 바꿨습니다. 다른 PC의 로그인은 모두 끝났습니다.');
    assert.equal(await settings.accountField('password-form').count(), 0, 'the form closes');
    assert.deepEqual(sent(), [
      { request: 'POST /auth/password', body: { password: 'wrong', new_password: 'new-pass' }, authorization: 'Bearer tok-1' },
      { request: 'POST /auth/password', body: { password: 'secret', new_password: 'abc' }, authorization: 'Bearer tok-1' },
      { request: 'POST /auth/password', body: { password: 'secret', new_password: ' new pass ' }, authorization: 'Bearer tok-1' },
    ]);
  });
});

test('계정 삭제 waits for the name typed as shown and the password; then the page is signed out', async () => {
  await withSettings(async ({ main, page, settings, sent, calls }) => {
    await settings.accountButton('계정 삭제').click();
    const submit = settings.accountField('delete-submit');
    assert.equal(await submit.isDisabled(), true);
    for (const typed of ['운영자', '운영자.KIM', '운영자.kim2']) {
      await settings.accountField('delete-name').fill(typed);
      assert.equal(await submit.isDisabled(), true, typed);
    }
    await settings.accountField('delete-name').fill(' 운영자.kim ');
    assert.equal(await submit.isDisabled(), false);
    await submit.click();
    assert.equal(await settings.accountFormError(), '비밀번호를 입력하세요');
    assert.deepEqual(await seriousFindings(page), [], 'the deletion form with its error');
    await settings.submitAccountForm({ 'delete-password': 'wrong' }, 'delete-submit');
    assert.equal(await settings.accountFormError(), '비밀번호가 올바르지 않습니다');
    assert.deepEqual(await main.storedSignIn(), SIGNED_IN);

    const commands = calls.length;
    await settings.submitAccountForm({ 'delete-password': 'secret' }, 'delete-submit');
    await main.waitForSignInScreen('login');
    assert.equal(await main.signInErrorText('login'), '계정을 삭제했습니다.');
    assert.deepEqual(await main.storedSignIn(), { token: null, username: null });
    assert.equal(await settings.overlay.count(), 0);
    assert.deepEqual(
      sent().map(({ request, body }) => [request, body]),
      [
        ['DELETE /account', { password: 'wrong' }],
        ['DELETE /account', { password: 'secret' }],
      ],
      'no logout: the token went with the account',
    );
    assert.deepEqual(calls.slice(commands), [], 'the local list is left alone');
    assert.equal(await page.locator('#app .app-layout').count(), 0);
  });
});

test('2단계 인증 켜기 shows the key as a QR code and as text, asks a code, then shows the recovery codes once', async () => {
  await withSettings(async ({ page, settings, sent }) => {
    await settings.accountButton('2단계 인증 켜기').click();
    await settings.accountField('two-step-code').waitFor();
    assert.equal(readQrCode(await settings.twoStepQrMarkup()), URI, 'the code reads as the service\'s URI');
    assert.equal(await settings.twoStepSecret(), SECRET);
    assert.equal(await settings.accountField('two-step-secret').textContent(), 'JBSW Y3DP EHPK 3PXP JBSW Y3DP EHPK 3PXP');
    const qr = await page.locator('.account-qr svg').boundingBox();
    assert.ok(qr.width >= 150 && qr.width === qr.height, `a square large enough to read: ${qr.width}`);
    assert.deepEqual(await seriousFindings(page), [], 'the two-step setup');
    await mkdir(join(repoRoot, 'build/page-artifacts'), { recursive: true });
    await page.screenshot({ path: join(repoRoot, 'build/page-artifacts/two-step-setup.png') });

    await settings.accountField('two-step-code').press('Enter');
    assert.equal(await settings.accountFormError(), '인증 코드를 입력하세요');
    await settings.submitAccountForm({ 'two-step-code': '000000' }, 'two-step-submit');
    assert.equal(await settings.accountFormError(), '인증 코드가 올바르지 않습니다');
    await settings.accountField('two-step-code').fill(' 123456 ');
    await settings.accountField('two-step-code').press('Enter');
    await settings.accountField('recovery-codes').waitFor();
    assert.deepEqual(await settings.recoveryCodes(), RECOVERY);
    assert.equal(await settings.accountMessageText(), '2단계 인증을 켰습니다.');
    assert.equal(await settings.accountMessage.getAttribute('class'), 'account-message');
    assert.deepEqual(await seriousFindings(page), [], 'the recovery codes');
    await page.screenshot({ path: join(repoRoot, 'build/page-artifacts/recovery-codes.png') });
    await settings.accountField('recovery-done').click();
    assert.equal(await settings.accountField('recovery-codes').count(), 0, 'shown once');

    await settings.accountButton('2단계 인증 끄기').click();
    await settings.submitAccountForm({ 'two-step-off-password': 'secret' }, 'two-step-off-submit');
    assert.equal(await settings.accountFormError(), '비밀번호와 인증 코드를 입력하세요');
    await settings.submitAccountForm({ 'two-step-off-code': '123456' }, 'two-step-off-submit');
    assert.equal(await settings.accountMessageText(), '2단계 인증을 껐습니다.');
    assert.deepEqual(
      sent().map(({ request, body }) => [request, body]),
      [
        ['POST /auth/totp/setup', null],
        ['POST /auth/totp/enable', { code: '000000' }],
        ['POST /auth/totp/enable', { code: '123456' }],
        ['POST /auth/totp/disable', { password: 'secret', code: '123456' }],
      ],
    );
  });
});

test('a failed answer of the account part says why; a 401 signs the page out with the message', async () => {
  const cases = [
    { button: '2단계 인증 켜기', answer: { drop: true }, shown: '서버 연결 실패' },
    { button: '2단계 인증 켜기', answer: answer(502, '<html>Bad Gateway</html>'), shown: '서버 연결 실패' },
    { button: '2단계 인증 켜기', answer: answer(409, {}), shown: '2단계 인증을 준비하지 못했습니다' },
    { button: '2단계 인증 켜기', answer: answer(200, { secret: SECRET }), shown: '서버 연결 실패' },
    { button: '2단계 인증 켜기', answer: answer(409, { error: '이미 켜져 있습니다' }), shown: '이미 켜져 있습니다' },
  ];
  for (const { button, answer: failure, shown } of cases) {
    await withSettings(async ({ settings }) => {
      reply = (method, path, body) => (path === '/auth/totp/setup' ? failure : service(method, path, body));
      await settings.accountButton(button).click();
      assert.equal(await settings.accountMessageText(), shown, JSON.stringify(failure));
      assert.equal(await settings.accountMessage.getAttribute('class'), 'account-message failed');
      assert.equal(await settings.accountField('two-step-code').count(), 0);
    });
  }
  await withSettings(async ({ main, settings }) => {
    reply = (method, path, body) => (path === '/auth/password' ? answer(401, { error: '로그인이 만료되었습니다' }) : service(method, path, body));
    await settings.accountButton('비밀번호 변경').click();
    await settings.submitAccountForm(
      { 'old-password': 'secret', 'new-password': 'new-pass', 'new-password-again': 'new-pass' },
      'password-submit',
    );
    await main.waitForSignInScreen('login');
    assert.equal(await main.signInErrorText('login'), '로그인이 만료되었습니다. 다시 로그인하세요.');
    assert.deepEqual(await main.storedSignIn(), { token: null, username: null });
    assert.equal(await settings.overlay.count(), 0);
  });
});
