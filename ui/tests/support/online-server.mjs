// The stand-in for the server that says which PCs are online (tests/support/online_server.py):
// the RustDesk IDs it is given are online, every other one asked is offline.
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { repoRoot } from './backend.mjs';

export class OnlineServer {
  // `onlineIds`: RustDesk IDs as the server knows them, without spaces.
  static async start(onlineIds) {
    const child = spawn('python3', [join(repoRoot, 'tests/support/online_server.py'), ...onlineIds], {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    const exited = new Promise((done) => child.once('exit', done));
    const port = await new Promise((resolve, reject) => {
      createInterface({ input: child.stdout }).once('line', (line) => resolve(Number(line)));
      child.once('exit', (code) => reject(new Error(`online_server.py ended with ${code} before it listened`)));
    });
    return new OnlineServer(child, exited, port);
  }

  constructor(child, exited, port) {
    this.child = child;
    this.exited = exited;
    this.address = `127.0.0.1:${port}`;
  }

  // Afterwards the port refuses every query.
  async stop() {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      this.child.kill('SIGTERM');
    }
    await this.exited;
  }
}
