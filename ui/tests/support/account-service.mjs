// The reference account service on a free loopback port with its own data folder, and a tiny
// stand-in for services that answer what a test needs.
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { firstExisting } from './backend.mjs';

export function accountServicePath() {
  return firstExisting('HALVORIN_ACCOUNT_SERVICE', [
    'build/default/server/halvorin-account',
    'build/helper-sync/server/halvorin-account',
  ]);
}

let accountsMade = 0;

export class AccountService {
  static async start({ allowOrigin }) {
    const dataDir = await mkdtemp(join(tmpdir(), 'halvorin-account-'));
    const child = spawn(
      accountServicePath(),
      // Every test registers accounts of its own, all from loopback.
      [
        '--port',
        '0',
        '--admin-listen',
        'off',
        '--data-dir',
        dataDir,
        '--allow-origin',
        allowOrigin,
        '--access-log',
        'off',
        '--registrations-per-hour',
        '100000',
      ],
      { stdio: ['ignore', 'ignore', 'pipe'] },
    );
    const exited = new Promise((done) => child.once('exit', done));
    const base = await new Promise((resolve, reject) => {
      const lines = createInterface({ input: child.stderr });
      lines.on('line', (line) => {
        const found = /listening on (\S+)/.exec(line);
        if (found) {
          resolve(found[1]);
        }
      });
      child.once('exit', (code) => reject(new Error(`halvorin-account exited with ${code} before listening`)));
    });
    return new AccountService(child, exited, dataDir, base);
  }

  constructor(child, exited, dataDir, base) {
    this.child = child;
    this.exited = exited;
    this.dataDir = dataDir;
    this.base = base;
  }

  async request(method, path, { token, body } = {}) {
    const headers = {};
    if (token) {
      headers.Authorization = `Bearer ${token}`;
    }
    if (body !== undefined) {
      headers['Content-Type'] = 'application/json';
    }
    const response = await fetch(`${this.base}${path}`, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: response.status, body: await response.json() };
  }

  // A new account under a name no other test uses: { username, password, token }.
  async newAccount() {
    accountsMade += 1;
    const username = `op${process.pid}-${accountsMade}`;
    const password = `pw-${accountsMade}-secret`;
    const { status, body } = await this.request('POST', '/auth/register', { body: { username, password } });
    if (status !== 201) {
      throw new Error(`register answered ${status}: ${JSON.stringify(body)}`);
    }
    return { username: body.username, password, token: body.token };
  }

  // Signs `account` ({ username, password }) in again: { username, password, token }.
  async signIn({ username, password }) {
    const { status, body } = await this.request('POST', '/auth/login', { body: { username, password } });
    if (status !== 200 || typeof body.token !== 'string') {
      throw new Error(`login answered ${status}: ${JSON.stringify(body)}`);
    }
    return { username: body.username, password, token: body.token };
  }

  async acceptsToken(token) {
    return (await this.request('GET', '/connections', { token })).status !== 401;
  }

  async accountList(token) {
    const { status, body } = await this.request('GET', '/connections', { token });
    if (status !== 200) {
      throw new Error(`pull answered ${status}`);
    }
    return body;
  }

  async setAccountList(token, records) {
    const { status } = await this.request('PUT', '/connections/sync', { token, body: { connections: records } });
    if (status !== 200) {
      throw new Error(`push answered ${status}`);
    }
  }

  async stop() {
    this.child.kill('SIGTERM');
    await this.exited;
    await rm(this.dataDir, { recursive: true, force: true });
  }
}

// Answers every request from `reply(method, path, body, authorization)` => { status, type, body },
// or { drop: true } to close the connection unanswered, or a promise of either, and lets the
// page's origin read the answers. `requests` records what came in ({ method, path, body,
// authorization }), preflights aside.
export async function startStandIn(allowOrigin, reply) {
  const requests = [];
  const server = createServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', async () => {
      response.setHeader('Access-Control-Allow-Origin', allowOrigin);
      if (request.method === 'OPTIONS') {
        response.writeHead(204, {
          'Access-Control-Allow-Methods': 'GET, POST, PUT, DELETE, OPTIONS',
          'Access-Control-Allow-Headers': 'Authorization, Content-Type',
        });
        response.end();
        return;
      }
      const path = new URL(request.url, 'http://stand-in').pathname.replace(/^\/api/, '');
      const body = Buffer.concat(chunks).toString('utf8');
      const authorization = request.headers.authorization ?? null;
      requests.push({ method: request.method, path, body, authorization });
      const answer = await reply(request.method, path, body, authorization);
      if (answer.drop) {
        request.socket.destroy();
        return;
      }
      response.writeHead(answer.status, { 'Content-Type': answer.type });
      response.end(answer.body);
    });
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return {
    base: `http://127.0.0.1:${server.address().port}/api`,
    requests,
    stop: () =>
      new Promise((done) => {
        server.close(done);
        server.closeAllConnections();
      }),
  };
}
