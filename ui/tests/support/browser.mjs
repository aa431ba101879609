// Headless Chromium with the built page served from memory and the bridge forwarded to a
// real back end.
import { execFileSync } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

import { repoRoot } from './backend.mjs';

export const PAGE_ORIGIN = 'http://halvorin.localhost';

const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
];

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
};

export async function buildPage(extraArgs = []) {
  const out = await mkdtemp(join(tmpdir(), 'halvorin-page-build-'));
  execFileSync(process.execPath, [join(repoRoot, 'ui/build.mjs'), out, ...extraArgs], { stdio: 'inherit' });
  const files = new Map();
  for (const path of ['/index.html', '/assets/index-LCSbiwp1.js', '/assets/index-P0FoBa53.css']) {
    files.set(path, await readFile(join(out, path)));
  }
  await rm(out, { recursive: true, force: true });
  return files;
}

// One browser with its own fresh profile folder.
export async function launchBrowser() {
  const profile = await mkdtemp(join(tmpdir(), 'halvorin-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.HALVORIN_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 900, height: 650 },
    acceptDownloads: true,
  });
  return {
    context,
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

export async function servePage(context, files) {
  await context.route(`${PAGE_ORIGIN}/**`, (route) => {
    const path = new URL(route.request().url()).pathname;
    const body = files.get(path === '/' ? '/index.html' : path);
    if (!body) {
      return route.fulfill({ status: 404, body: 'not found' });
    }
    const type = CONTENT_TYPES[path.slice(path.lastIndexOf('.'))] || CONTENT_TYPES['.html'];
    return route.fulfill({ status: 200, contentType: type, body });
  });
}

// Installs window.__HALVORIN__ before the page's script runs; `answer` gives
// { ok: value } or { error: text } for each call.
export async function installBridge(page, answer) {
  await page.exposeFunction('__halvorinForward', (command, args) => answer(command, args));
  await page.addInitScript(() => {
    window.__HALVORIN__ = {
      invoke(command, args = {}) {
        return window.__halvorinForward(command, args).then((answer) =>
          'error' in answer ? Promise.reject(answer.error) : answer.ok,
        );
      },
    };
  });
}
