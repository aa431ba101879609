// The reference account service, run by a test in a data folder of its own.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { after, before, describe } from 'node:test';

import { build, closeRun, fakeClient, invoke, openRun } from './program.js';
import { screen } from './screens.js';

export const service = join(build, 'server', 'halvorin-account');
// The address that the program's page is built with.
export const builtInPort = 8787;

// Why the tests that need the service cannot run here, or false when they can.
export async function serviceUnavailable(port) {
  if (!existsSync(service)) {
    return `${service} is not built (CMake option HALVORIN_BUILD_SERVER)`;
  }
  if (port !== 0 && (await portTaken(port))) {
    return `port ${port} is taken: the page is built to reach the account service there, so these flows need it free`;
  }
  return false;
}

// A suite beside the account service on the port the page is built to reach, skipped where
// that cannot be; `body` gets the running service through `accounts()`.
export async function describeWithAccounts(title, body) {
  const skip = await serviceUnavailable(builtInPort);
  describe(title, { skip }, () => {
    let running;
    before(async () => {
      running = await AccountService.start(builtInPort);
    });
    after(async () => {
      await running?.stop();
    });
    body(() => running);
  });
}

// For the tests of a suite: the service on its built-in port and one run of the window with the
// fake client, signed up as `username`; `session` and `home` once the suite's first `before`
// has run.
export function signedInWindow(username) {
  const run = {};
  before(async () => {
    run.accounts = await AccountService.start(builtInPort);
    ({ home: run.home, session: run.session } = await openRun());
    assert.equal((await invoke(run.session, 'set_rustdesk_path', { path: fakeClient })).value, null);
    await screen.register(run.session, username, 'pass-7890');
  });
  after(async () => {
    await closeRun(run);
    await run.accounts?.stop();
  });
  return run;
}

function portTaken(port) {
  return new Promise((resolve) => {
    const probe = createServer();
    probe.once('error', () => resolve(true));
    probe.listen(port, '127.0.0.1', () => probe.close(() => resolve(false)));
  });
}

export class AccountService {
  static async start(port = 0) {
    const dataDir = await mkdtemp(join(tmpdir(), 'halvorin-e2e-account-'));
    // The tests register accounts of their own, all from loopback.
    const flags = ['--port', String(port), '--admin-listen', 'off', '--data-dir', dataDir];
    flags.push('--access-log', 'off', '--registrations-per-hour', '100000');
    const child = spawn(service, flags, { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    const base = await new Promise((resolve, reject) => {
      child.stderr.on('data', (chunk) => {
        stderr += chunk;
        const listening = /listening on (\S+)/.exec(stderr);
        if (listening) {
          resolve(listening[1]);
        }
      });
      child.once('error', reject);
      child.once('exit', (code) => reject(new Error(`${service} ended with ${code}: ${stderr}`)));
    });
    return new AccountService(child, dataDir, base);
  }

  constructor(child, dataDir, base) {
    this.child = child;
    this.dataDir = dataDir;
    this.base = base;
  }

  // One request as the page would make it, from outside any page: { status, body }.
  async request(method, path, { token, body } = {}) {
    const headers = {};
    if (token) {
      headers.authorization = `Bearer ${token}`;
    }
    if (body !== undefined) {
      headers['content-type'] = 'application/json';
    }
    const response = await fetch(this.base + path, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: response.status, body: await response.json() };
  }

  async stop() {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      const ended = new Promise((resolve) => this.child.once('exit', resolve));
      this.child.kill('SIGTERM');
      await ended;
    }
    await rm(this.dataDir, { recursive: true, force: true });
  }
}
