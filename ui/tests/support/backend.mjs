// A halvorin-cli --stdin process in its own temporary home, answering one command per line.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { chmod, copyFile, mkdir, mkdtemp, readFile, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

export function firstExisting(envName, candidates) {
  if (process.env[envName]) {
    return process.env[envName];
  }
  const found = candidates.map((path) => join(repoRoot, path)).find((path) => existsSync(path));
  if (!found) {
    throw new Error(`${envName} is not set and none of ${candidates.join(', ')} exists; build the back end first`);
  }
  return found;
}

export function cliPath() {
  return firstExisting('HALVORIN_CLI', ['build/default/src/halvorin-cli', 'build/helper-page/src/halvorin-cli']);
}

export function fakeClientPath() {
  return firstExisting('HALVORIN_FAKE_CLIENT', [
    'build/default/tests/halvorin_fake_client',
    'build/helper-page/tests/halvorin_fake_client',
  ]);
}

// The discard port, which nothing serves on a test machine: a query is refused at once.
const NO_ONLINE_SERVER = '127.0.0.1:9';

export class Backend {
  // `clientExits`: every client the back end starts ends at once by a signal, as a dropped
  // session's does (an end with a status so soon would be a failed start).
  // `onlineServer`: "HOST:PORT" of the server asked which PCs are online; by default a port on
  // this machine where nothing listens, so that no test reaches out and every PC is unknown.
  static async start({ clientExits = false, onlineServer = NO_ONLINE_SERVER } = {}) {
    const home = await mkdtemp(join(tmpdir(), 'halvorin-page-'));
    await mkdir(join(home, 'config'));
    const backend = new Backend(home, { clientExits, onlineServer });
    await backend.call('set_rustdesk_path', { path: fakeClientPath() });
    return backend;
  }

  constructor(home, { clientExits, onlineServer }) {
    this.home = home;
    this.clientLog = join(home, 'client.log');
    this.pending = [];
    this.child = spawn(cliPath(), ['--stdin'], {
      env: {
        ...process.env,
        HOME: home,
        XDG_CONFIG_HOME: join(home, 'config'),
        HALVORIN_FAKE_CLIENT_LOG: this.clientLog,
        HALVORIN_ONLINE_QUERY_SERVER: onlineServer,
        ...(clientExits ? { HALVORIN_FAKE_CLIENT_CRASH: '1' } : {}),
      },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    this.exited = new Promise((done) => this.child.once('exit', done));
    createInterface({ input: this.child.stdout }).on('line', (line) => {
      const waiter = this.pending.shift();
      if (waiter) {
        waiter.resolve(JSON.parse(line));
      }
    });
    this.child.once('exit', () => {
      for (const waiter of this.pending.splice(0)) {
        waiter.reject(new Error('halvorin-cli exited'));
      }
    });
  }

  // A copy of the fake client in this back end's home, for the settings to choose.
  async clientCopy(name) {
    const path = join(this.home, name);
    await copyFile(fakeClientPath(), path);
    await chmod(path, 0o755);
    return path;
  }

  // A client that was there when it was chosen and is gone now.
  async loseClient() {
    const path = await this.clientCopy('lost-client');
    await this.call('set_rustdesk_path', { path });
    await rm(path);
  }

  get settingsFile() {
    return join(this.home, 'config', 'Halvorin Manager', 'settings.json');
  }

  // Answers { ok: value } or { error: text }, as the command line prints them.
  send(command, args = {}) {
    return new Promise((resolveAnswer, reject) => {
      this.pending.push({ resolve: resolveAnswer, reject });
      this.child.stdin.write(`${JSON.stringify({ command, args })}\n`);
    });
  }

  async call(command, args = {}) {
    const answer = await this.send(command, args);
    if ('error' in answer) {
      throw new Error(`${command}: ${answer.error}`);
    }
    return answer.ok;
  }

  async stop() {
    this.child.stdin.end();
    await this.exited;
    await this.killUntrackedClients();
    await rm(this.home, { recursive: true, force: true });
  }

  // File-transfer clients are not the back end's to stop, so they outlive it; they carry this
  // back end's log in their environment.
  async killUntrackedClients() {
    const marker = `HALVORIN_FAKE_CLIENT_LOG=${this.clientLog}`;
    for (const entry of await readdir('/proc')) {
      if (!/^\d+$/.test(entry)) {
        continue;
      }
      try {
        if ((await readFile(`/proc/${entry}/environ`, 'utf8')).split('\0').includes(marker)) {
          process.kill(Number(entry), 'SIGKILL');
        }
      } catch {
        // Ended while we looked.
      }
    }
  }
}
