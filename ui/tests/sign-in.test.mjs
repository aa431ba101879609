// The sign-in and registration screens against the real account service.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { repoRoot } from './support/backend.mjs';
import { SESSION_START_COMMANDS, usePageHarness, waitUntil } from './support/harness.mjs';

const withPage = usePageHarness();
const signedOut = { account: null };

const commandsSent = (calls) => calls.map((call) => call.command);
const requestsSent = (requests) => requests.map((request) => `${request.method} ${request.path}`);
const activeId = (page) => page.evaluate(() => document.activeElement?.id);

let newNames = 0;
function newName() {
  newNames += 1;
  return `new${process.pid}-${newNames}`;
}

const SCREENS = {
  login: {
    heading: 'H Halvorin Manager',
    subtitle: '로그인하여 PC 목록을 동기화하세요',
    placeholders: ['아이디 입력', '비밀번호 입력'],
    button: { id: 'login-btn', text: '로그인' },
    footer: '계정이 없나요? 회원가입',
    link: 'register-link',
  },
  reg: {
    heading: 'H 회원가입',
    subtitle: '새 계정을 만드세요',
    placeholders: ['아이디 입력', '비밀번호 입력 (4자 이상)'],
    button: { id: 'reg-btn', text: '가입하기' },
    footer: '이미 계정이 있나요? 로그인',
    link: 'login-link',
  },
};

async function screenOf(page, screen) {
  return page.evaluate((prefix) => {
    const card = document.getElementById(`${prefix}-username`).closest('.form-group').parentElement;
    const text = (selector) => card.querySelector(selector).textContent;
    const button = card.querySelector('button');
    const link = card.querySelector('p:last-child a');
    return {
      heading: text('h1'),
      subtitle: text('h1 + p'),
      placeholders: [...card.querySelectorAll('input')].map((input) => input.placeholder),
      labels: [...card.querySelectorAll('label')].map((label) => label.textContent),
      types: [...card.querySelectorAll('input')].map((input) => input.type),
      button: { id: button.id, text: button.textContent, primary: button.classList.contains('btn-primary') },
      footer: text('p:last-child'),
      link: link.id,
      href: link.getAttribute('href'),
      errorShown: getComputedStyle(document.getElementById(`${prefix}-error`)).display !== 'none',
      badge: card.querySelector('h1 .logo-icon').textContent,
    };
  }, screen);
}

test('the sign-in and registration screens: texts, ids, focus and links; nothing runs before signing in', async () => {
  await withPage(async ({ main, page, calls, requests }) => {
    await main.waitForSignInScreen('login');
    for (const [screen, expected] of Object.entries(SCREENS)) {
      await page.waitForFunction((id) => document.activeElement?.id === id, `${screen}-username`);
      const shown = await screenOf(page, screen);
      assert.deepEqual(shown, {
        ...expected,
        labels: ['아이디', '비밀번호'],
        types: ['text', 'password'],
        button: { ...expected.button, primary: true },
        href: '#',
        errorShown: false,
        badge: 'H',
      });
      await main.followSignInLink(screen);
      await main.waitForSignInScreen(screen === 'login' ? 'reg' : 'login');
      assert.equal(new URL(page.url()).hash, '', 'the link does not navigate');
    }
    assert.deepEqual(calls, [], 'no command before signing in');
    assert.deepEqual(requests, []);
  }, signedOut);
});

test('the sign-in screen keeps its own look', async () => {
  await withPage(async ({ main, page }) => {
    await main.waitForSignInScreen('login');
    await page.waitForFunction(() => document.activeElement?.id === 'login-username');
    await mkdir(join(repoRoot, 'build/page-artifacts'), { recursive: true });
    await page.screenshot({ path: join(repoRoot, 'build/page-artifacts/sign-in.png') });
    const card = page.locator('#login-btn').locator('..');
    const box = await card.boundingBox();
    assert.equal(box.width, 360);
    assert.equal(Math.round(box.x + box.width / 2), 450, 'centred in the 900 px window');
    const input = await page.locator('#login-username').boundingBox();
    assert.equal(input.width, 280, 'inputs fill the card inside its 40 px padding');
    assert.equal(await main.computed('#app > div', 'backgroundColor'), 'rgb(15, 15, 26)');
    assert.equal(await main.computed('#app > div', 'height'), '650px');
    assert.equal(await main.computed('#login-username', 'backgroundColor'), 'rgb(15, 15, 26)');
    assert.equal(await main.computed('#login-username', 'borderTopColor'), 'rgb(51, 51, 51)');
    assert.equal(await main.computed('#login-btn', 'fontSize'), '15px');
    assert.equal(await main.computed('#login-btn', 'backgroundColor'), 'rgb(0, 104, 235)');
    assert.equal(await main.computed('#register-link', 'color'), 'rgb(74, 158, 255)');
  }, signedOut);
});

test('empty fields are refused without a request; Enter moves on from the name and submits from the password', async () => {
  await withPage(async ({ main, page, requests }) => {
    const cases = [
      ['login', '', 'secret'],
      ['login', '   ', 'secret'],
      ['login', 'someone', ''],
      ['reg', '', ''],
      ['reg', ' \t ', 'secret'],
      ['reg', 'someone', ''],
    ];
    await main.waitForSignInScreen('login');
    let current = 'login';
    for (const [screen, username, password] of cases) {
      await main.drawSignInScreen(current, screen);
      current = screen;
      await main.fillSignIn(screen, username, password);
      await main.submitSignIn(screen);
      assert.equal(
        await main.signInErrorText(screen),
        '아이디와 비밀번호를 입력하세요',
        `${screen} ${JSON.stringify([username, password])}`,
      );
    }

    await main.drawSignInScreen(current, 'login');
    await main.signInField('login', 'username').fill('someone');
    await main.signInField('login', 'username').press('Enter');
    assert.equal(await activeId(page), 'login-password');
    assert.equal(await main.signInError('login').isVisible(), false, 'Enter in the name submits nothing');
    await main.signInField('login', 'password').press('Enter');
    assert.equal(await main.signInErrorText('login'), '아이디와 비밀번호를 입력하세요', 'Enter in the password submits');
    assert.deepEqual(requests, []);
  }, signedOut);
});

test('signing up goes straight into the session; a restart keeps it, signing out ends it', async () => {
  const consoleText = [];
  const username = newName();
  const password = ' pass word ';
  await withPage(
    async ({ main, page, calls, requests, answered, backend, service }) => {
      page.on('console', (message) => consoleText.push(message.text()));
      await main.waitForSignInScreen('login');
      await main.followSignInLink('login');
      await main.waitForSignInScreen('reg');
      await main.fillSignIn('reg', `  ${username} `, password);
      await main.signInField('reg', 'password').press('Enter');
      await page.locator('.app-layout').waitFor();
      await waitUntil(() => calls.length >= SESSION_START_COMMANDS.length, 'the session start');

      assert.deepEqual(requests[0], {
        method: 'POST',
        path: '/auth/register',
        body: JSON.stringify({ username, password, machine: await backend.call('get_machine_id') }),
      }, 'the name trimmed, the password as typed, this machine');
      assert.equal(await main.signedInName.innerText(), username);
      const stored = await main.storedSignIn();
      assert.equal(stored.username, username);
      assert.deepEqual(await service.accountList(stored.token), [], 'the stored token is one the service accepts');
      assert.deepEqual(commandsSent(calls), ['get_machine_id', ...SESSION_START_COMMANDS]);
      assert.deepEqual(requestsSent(requests), ['POST /auth/register', 'GET /connections', 'PUT /connections/sync']);

      await main.addPc({ name: '사무실 PC', rustdeskId: '123 456 789' });
      await main.watchScreens();
      await page.clock.install();
      await page.reload();
      await main.item('사무실 PC').waitFor();
      assert.equal(await main.signedInName.innerText(), username);
      assert.deepEqual(await main.screensShown(), ['main'], 'a restart opens straight into the session');

      await main.signOut();
      assert.deepEqual(await main.storedSignIn(), { token: null, username: null });
      const afterSignOut = calls.length;
      await page.clock.runFor(30000);
      await main.flush();
      assert.equal(calls.length, afterSignOut, 'signing out calls nothing and stops the timer');
      await answered();
      const sent = requestsSent(requests);
      assert.equal(sent.at(-1), 'POST /auth/logout', 'the sign-out ends the token at the service');
      assert.equal(sent.filter((request) => request === 'POST /auth/logout').length, 1);

      await page.reload();
      await main.waitForSignInScreen('login');
      assert.deepEqual(await main.screensShown(), ['login']);
      assert.ok(!consoleText.some((text) => text.includes(password.trim())), 'the password is never logged');
    },
    signedOut,
  );
});

test("a wrong password shows the service's own text; the right one signs in under the registered name", async () => {
  await withPage(async ({ main, page, service }) => {
    const account = await service.newAccount();
    await main.waitForSignInScreen('login');
    await main.fillSignIn('login', account.username, `${account.password}-wrong`);
    const [reply] = await Promise.all([
      page.waitForResponse((response) => response.url().endsWith('/auth/login')),
      main.submitSignIn('login'),
    ]);
    const { error } = await reply.json();
    assert.equal(reply.status(), 401);
    assert.ok(typeof error === 'string' && error !== '');
    assert.equal(await main.signInErrorText('login'), error);
    assert.deepEqual(await main.storedSignIn(), { token: null, username: null });

    await main.fillSignIn('login', account.username.toUpperCase(), account.password);
    await main.submitSignIn('login');
    await page.locator('.app-layout').waitFor();
    assert.equal(await main.signedInName.innerText(), account.username, 'the name as the service gives it');
    assert.equal((await main.storedSignIn()).username, account.username);
  }, signedOut);
});

// Sends the filled form of `screen` twice over, as an impatient operator does.
const SUBMIT_TWICE = {
  'a double click': (page, screen) => page.dblclick(screen === 'login' ? '#login-btn' : '#reg-btn'),
  'a held Enter in the password': async (page, screen) => {
    await page.focus(`#${screen}-password`);
    await holdEnter(page);
  },
  'a held Enter on the button': async (page, screen) => {
    await page.focus(screen === 'login' ? '#login-btn' : '#reg-btn');
    await holdEnter(page);
  },
};

// The key's first press and two repeats.
async function holdEnter(page) {
  for (let press = 0; press < 3; press += 1) {
    await page.keyboard.down('Enter');
  }
  await page.keyboard.up('Enter');
}

test('a double click or a held Enter on 로그인 or 가입하기 signs in once and starts one session', async () => {
  const cases = [
    ['login', 'a double click'],
    ['login', 'a held Enter in the password'],
    ['reg', 'a double click'],
    ['reg', 'a held Enter on the button'],
  ];
  const held = [
    { id: 'acc-1', name: '사무실 PC', rustdesk_id: '111', password: null, auto_connect: true },
    { id: 'acc-2', name: '서버실', rustdesk_id: '222', password: null, auto_connect: false },
  ];
  // After an empty local list pulls the two held records.
  const pullingStart = [
    'get_connections',
    'add_connection',
    'add_connection',
    'get_connections',
    'get_connections',
    'get_online_states',
  ];
  let account = null;
  for (const [screen, how] of cases) {
    await withPage(async ({ main, page, calls, requests, answered, service }) => {
      let username = newName();
      let password = 'pass-held';
      if (screen === 'login') {
        account ??= await service.newAccount();
        await service.setAccountList(account.token, held);
        ({ username, password } = account);
      }
      await main.waitForSignInScreen('login');
      if (screen === 'reg') {
        await main.drawSignInScreen('login', 'reg');
      }
      await main.fillSignIn(screen, username, password);
      await SUBMIT_TWICE[how](page, screen);
      await page.locator('.app-layout').waitFor();
      const expected = ['get_machine_id', ...(screen === 'login' ? pullingStart : SESSION_START_COMMANDS)];
      await waitUntil(() => calls.length >= expected.length, 'the session start');
      await answered();
      await main.settle();
      await answered();

      const what = `${screen}, ${how}`;
      assert.deepEqual(
        requests.filter((request) => request.method === 'POST').map((request) => request.path),
        [screen === 'login' ? '/auth/login' : '/auth/register'],
        what,
      );
      assert.deepEqual(commandsSent(calls), expected, what);
      assert.equal((await main.listNames()).length, screen === 'login' ? 2 : 0, what);
    }, signedOut);
  }
});
