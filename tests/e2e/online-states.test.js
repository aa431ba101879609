// Which remote PCs answer, in the real window: the back end asks a stand-in of the server that
// knows it, and the rows, the card and the filter 접속 가능만 follow what it says.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { AccountService, builtInPort, serviceUnavailable } from './account-service.js';
import { closeRun, invoke, openRun, waitFor } from './program.js';
import { screen } from './screens.js';

const standIn = fileURLToPath(new URL('../support/online_server.py', import.meta.url));

// The stand-in holds `onlineIds` online and every other ID asked offline; once stopped, its
// port refuses.
async function startOnlineServer(onlineIds) {
  const child = spawn('python3', [standIn, ...onlineIds], { stdio: ['ignore', 'pipe', 'inherit'] });
  const [line] = await once(createInterface({ input: child.stdout }), 'line');
  return {
    address: `127.0.0.1:${Number(line)}`,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        await once(child, 'exit');
      }
    },
  };
}

const rowStates = (session) =>
  session.execute(`
    return [...document.querySelectorAll('.pc-list .pc-item')].map((row) => {
      const dot = row.querySelector('.online-dot');
      return [row.querySelector('.pc-name').textContent, dot?.dataset.online ?? null];
    });`);

const cardLine = (session) =>
  session.execute(`
    const row = [...document.querySelectorAll('.info-row')].find(
      (r) => r.querySelector('.info-label')?.textContent === '원격 PC');
    const value = row?.querySelector('.info-value');
    return value ? [value.dataset.online, value.textContent.trim()] : null;`);

const same = (expected) => (actual) => JSON.stringify(actual) === JSON.stringify(expected) && actual;

const suite = 'online states in the window';
describe(suite, { skip: await serviceUnavailable(builtInPort) }, () => {
  let accounts;
  let server;
  let home;
  let session;

  before(async () => {
    accounts = await AccountService.start(builtInPort);
    server = await startOnlineServer(['111222333', '777888999']);
    ({ home, session } = await openRun([`HALVORIN_ONLINE_QUERY_SERVER=${server.address}`]));
    await screen.register(session, 'operator-online', 'pass-online-1');
  });

  after(async () => {
    await closeRun({ home, session });
    await server?.stop();
    await accounts?.stop();
  });

  test('the dots, the card and the filter follow the server, and unknown once it is gone', async () => {
    const pcs = [
      ['사무실 PC', '111 222 333'],
      ['Server Room', '444555666'],
      ['서버실', '777 888 999'],
    ];
    for (const [name, rustdeskId] of pcs) {
      await invoke(session, 'add_connection', { name, rustdeskId, autoConnect: false });
    }
    // The page asks again within its 6-s round once the new rows are drawn.
    const answered = [
      ['사무실 PC', 'online'],
      ['Server Room', 'offline'],
      ['서버실', 'online'],
    ];
    await waitFor(async () => same(answered)(await rowStates(session)), 'the states of the rows', 20000);

    await screen.select(session, 'Server Room');
    assert.deepEqual(await waitFor(async () => same(['offline', '응답 없음'])(await cardLine(session)), 'the card'), [
      'offline',
      '응답 없음',
    ]);

    await screen.clickOn(session, '#online-only');
    await waitFor(
      async () => same([answered[0], answered[2]])(await rowStates(session)),
      'the filter to show the PCs that answer',
    );
    await screen.clickOn(session, '#online-only');
    await waitFor(async () => same(answered)(await rowStates(session)), 'every PC again');

    await server.stop();
    await waitFor(
      async () => same(pcs.map(([name]) => [name, 'unknown']))(await rowStates(session)),
      'every PC unknown',
      20000,
    );
    assert.equal(await session.execute('return !!document.querySelector(".modal-overlay")'), false);
  });
});
