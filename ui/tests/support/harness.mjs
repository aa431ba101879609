// One browser and one account service per test file; each test gets a fresh back end, an empty
// account list and a fresh page on them.
import { after, before } from 'node:test';

import { AccountService } from './account-service.mjs';
import { Backend } from './backend.mjs';
import { PAGE_ORIGIN, buildPage, installBridge, launchBrowser, servePage } from './browser.mjs';
import { MainPage } from './main-page.mjs';

// What a session start with an empty account asks of the back end: the first load, the reload
// at the end of the pull, the closing refresh and the first query of which PCs answer.
export const SESSION_START_COMMANDS = ['get_connections', 'get_connections', 'get_connections', 'get_online_states'];

// `condition` may answer through a promise.
export async function waitUntil(condition, what, timeout = 10000) {
  const deadline = Date.now() + timeout;
  while (!(await condition())) {
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}`);
    }
    await new Promise((done) => setTimeout(done, 20));
  }
}

// `startService(origin)` gives { base, stop } and, for the real service, accounts; the page is
// built against its base.
export function usePageHarness({ startService = (origin) => AccountService.start({ allowOrigin: origin }) } = {}) {
  const shared = {};
  before(async () => {
    shared.service = await startService(PAGE_ORIGIN);
    shared.files = await buildPage(['--api-base', shared.service.base]);
    shared.files.set('/blank.html', Buffer.from('<!doctype html><title>blank</title>'));
    shared.browser = await launchBrowser();
    await servePage(shared.browser.context, shared.files);
    // A page's clock is its context's: one that a test installs and pauses stays paused for
    // the tests after it, whose timers would then never fire.
    const { clock } = shared.browser.context;
    const install = clock.install.bind(clock);
    clock.install = (...args) => {
      shared.clockInstalled = true;
      return install(...args);
    };
    // The page reaches the service on loopback, which Chromium lets only allowed origins do.
    await shared.browser.context.grantPermissions(['local-network-access'], { origin: PAGE_ORIGIN });
  });
  // An account of its own for each test: the service keeps what each machine pushed, so no
  // push of another sign-in could empty a list that an earlier test's page left, and a test
  // that signs out ends its token.
  after(async () => {
    await shared.browser?.close();
    await shared.service?.stop();
  });

  // Runs `body` with a page on a fresh back end; `calls` records every command the page sent,
  // `requests` every request it sent to the service ({ method, path, body }), in the order
  // sent; `answered()` waits until each has its answer.
  // Options:
  //   seed(backend)            fills the back end before the page opens;
  //   answer(command, args, backend) => { ok } or { error }, in place of the back end;
  //   account                  undefined: a new account, signed in; null: nobody signed in;
  //                            { token, username }: stored as they are;
  //   accountList              records that the account holds before the page opens;
  //   backend                  options of Backend.start;
  //   beforeOpen({ page, main }) runs before the page's script does, e.g. to install a clock.
  // Signed in to a new account, the body runs once the session start has finished.
  return async function withPage(body, { seed, answer, account, accountList, backend: backendOptions, beforeOpen } = {}) {
    const backend = await Backend.start(backendOptions);
    const page = await shared.browser.context.newPage();
    const calls = [];
    const commandsAnswered = new Map();
    const requests = [];
    try {
      if (seed) {
        await seed(backend);
      }
      const signIn = account === undefined ? await shared.service.newAccount() : account;
      if (account === undefined && accountList) {
        await shared.service.setAccountList(signIn.token, accountList);
      }
      await installBridge(page, async (command, args) => {
        calls.push({ command, args });
        const result = await (answer ? answer(command, args, backend) : backend.send(command, args));
        commandsAnswered.set(command, (commandsAnswered.get(command) ?? 0) + 1);
        return result;
      });
      const unanswered = new Set();
      page.on('request', (request) => {
        if (request.url().startsWith(shared.service.base) && request.method() !== 'OPTIONS') {
          const path = request.url().slice(shared.service.base.length);
          requests.push({ method: request.method(), path, body: request.postData() });
          unanswered.add(request);
        }
      });
      page.on('response', (response) => unanswered.delete(response.request()));
      page.on('requestfailed', (request) => unanswered.delete(request));
      const answered = () => waitUntil(() => unanswered.size === 0, 'the answers to the requests');
      const main = new MainPage(page);
      if (shared.clockInstalled) {
        await page.clock.resume();
      }
      await main.storeSignIn(signIn);
      if (beforeOpen) {
        await beforeOpen({ page, main });
      }
      await main.goto();
      if (account === undefined) {
        // The pull may add records in between; the first query of states ends the start.
        await waitUntil(() => commandsAnswered.has('get_online_states'), 'the session start');
        await main.flush();
      }
      await body({ main, page, backend, calls, requests, answered, service: shared.service, account: signIn });
      // A list still on its way would land in the next test's account.
      await answered();
    } finally {
      await page.close();
      await backend.stop();
    }
  };
}
