// One browser per test file; each test gets a fresh back end and a fresh page on it.
import { after, before } from 'node:test';

import { Backend } from './backend.mjs';
import { buildPage, installBridge, launchBrowser, servePage } from './browser.mjs';
import { MainPage } from './main-page.mjs';

export function usePageHarness() {
  const shared = {};
  before(async () => {
    shared.files = await buildPage();
    shared.browser = await launchBrowser();
    await servePage(shared.browser.context, shared.files);
  });
  after(async () => {
    await shared.browser?.close();
  });

  // Runs `body` with a page on a fresh back end; `calls` records every command the page sent.
  // `answer`, when given, answers in place of the back end:
  // (command, args, backend) => { ok } or { error }.
  return async function withPage(body, { seed, answer } = {}) {
    const backend = await Backend.start();
    const page = await shared.browser.context.newPage();
    const calls = [];
    try {
      if (seed) {
        await seed(backend);
      }
      await installBridge(page, (command, args) => {
        calls.push({ command, args });
        return answer ? answer(command, args, backend) : backend.send(command, args);
      });
      const main = new MainPage(page);
      await main.open();
      await body({ main, page, backend, calls });
    } finally {
      await page.close();
      await backend.stop();
    }
  };
}
