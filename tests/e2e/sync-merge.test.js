import assert from 'node:assert/strict';
import { test } from 'node:test';

import { describeWithAccounts } from './account-service.js';
import { Home, invoke, startProgram, stopProgram, waitFor } from './program.js';
import { screen } from './screens.js';

// Name and RustDesk ID: what a PC is compared by, whatever its id on each machine.
const pcsOf = (records) => records.map((c) => [c.name, c.rustdesk_id]).sort();
const idsOf = (records) => records.map((c) => c.id).sort();

const flow = 'the lists of two machines of one account merge';
await describeWithAccounts(flow, (accounts) => {
  // The account as one machine's sign-in sees it, once that machine's last push has been merged:
  // every PC then shows under the id the machine gave it, and no other PC shows.
  async function accountAfterPush(session, what) {
    const local = idsOf((await invoke(session, 'get_connections', {})).value);
    const token = await screen.token(session);
    let account = [];
    await waitFor(async () => {
      account = (await accounts().request('GET', '/connections', { token })).body;
      return JSON.stringify(idsOf(account)) === JSON.stringify(local);
    }, what);
    return account;
  }

  test('a machine that signs in with a PC of its own keeps it, gets the account’s, and gives its own', async (t) => {
    const [first, second] = [await Home.create(), await Home.create()];
    let session = null;
    t.after(async () => {
      if (session) {
        await stopProgram(session);
      }
      await Promise.all([first.remove(), second.remove()]);
    });
    const pc1 = ['회의실', 'e2e 101 202 303'];
    const pc2 = ['창고', 'e2e 404 505 606'];
    const both = [pc1, pc2].sort();

    session = await startProgram(first);
    await screen.register(session, 'operator-m', 'pass-3456');
    await screen.addPc(session, ...pc1);
    assert.deepEqual(pcsOf(await accountAfterPush(session, 'PC1 in the account')), [pc1]);

    // The driver holds one session at a time, so the machines take turns.
    const firstRun = session;
    session = null;
    await stopProgram(firstRun);
    session = await startProgram(second);
    await screen.waitFor(session, '#login-username', 'the sign-in screen');
    // Saved on this machine before it ever signed in.
    const own = await invoke(session, 'add_connection', {
      name: pc2[0],
      rustdeskId: pc2[1],
      password: null,
      autoConnect: false,
    });
    assert.equal(own.value?.name, pc2[0]);
    await screen.signIn(session, 'operator-m', 'pass-3456');
    await waitFor(async () => (await screen.names(session)).length === 2, 'PC1 on the second machine');
    assert.deepEqual(pcsOf((await invoke(session, 'get_connections', {})).value), both);
    // Its first push did not replace PC1, and PC1 taken in under a new id is not doubled.
    assert.deepEqual(pcsOf(await accountAfterPush(session, 'both PCs in the account')), both);

    const secondRun = session;
    session = null;
    await stopProgram(secondRun);
    session = await startProgram(first);
    await waitFor(async () => (await screen.names(session)).length === 2, 'PC2 on the first machine');
    assert.deepEqual(await screen.names(session), [pc1[0], pc2[0]]);
    assert.deepEqual(pcsOf(await accountAfterPush(session, 'the account after both machines')), both);
  });
});
