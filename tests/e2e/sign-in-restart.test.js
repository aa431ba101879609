import assert from 'node:assert/strict';
import { test } from 'node:test';

import { describeWithAccounts } from './account-service.js';
import { Home, invoke, restarterIn, startProgram, stopProgram, waitFor } from './program.js';
import { screen } from './screens.js';

const flow = 'the sign-in across restarts of the real program';
await describeWithAccounts(flow, (accounts) => {
  test('a sign-in outlives a restart, and a sign-out ends it', async (t) => {
    const home = await Home.create();
    const restart = restarterIn(t, home);

    let session = await restart();
    await screen.register(session, 'operator-b', 'pass-5678');
    await screen.addPc(session, '서버실', 'e2e 222 333 444');

    session = await restart();
    await screen.waitFor(session, '.pc-item', 'the list without signing in');
    assert.deepEqual(await screen.names(session), ['서버실']);
    assert.equal(await session.execute('return !!document.querySelector("#login-username")'), false);
    await screen.clickOn(session, 'button[onclick="__logout()"]');
    await screen.waitFor(session, '#login-username', 'the sign-in screen');
    assert.equal(await screen.token(session), null);

    session = await restart();
    await screen.waitFor(session, '#login-username', 'the sign-in screen after the restart');
    assert.equal(await session.execute('return !!document.querySelector(".app-layout")'), false);
  });

  test('a second machine that signs in to the same account gets its PCs', async (t) => {
    const [first, second] = [await Home.create(), await Home.create()];
    let session = null;
    t.after(async () => {
      if (session) {
        await stopProgram(session);
      }
      await Promise.all([first.remove(), second.remove()]);
    });

    session = await startProgram(first);
    await screen.register(session, 'operator-c', 'pass-9012');
    await screen.addPc(session, '회의실', 'e2e 555 666 777');
    await screen.addPc(session, '창고', 'e2e 888 999 000');
    const added = (await invoke(session, 'get_connections', {})).value;
    const token = await screen.token(session);
    await waitFor(
      async () => (await accounts().request('GET', '/connections', { token })).body.length === 2,
      'both PCs to reach the account',
    );

    // The driver holds one session at a time, so the machines take turns.
    const firstRun = session;
    session = null;
    await stopProgram(firstRun);
    session = await startProgram(second);
    await screen.signIn(session, 'operator-c', 'pass-9012');
    await waitFor(async () => (await screen.names(session)).length === 2, "the account's PCs on the second machine");
    const pulled = (await invoke(session, 'get_connections', {})).value;
    assert.deepEqual(
      pulled.map((c) => [c.name, c.rustdesk_id]).sort(),
      added.map((c) => [c.name, c.rustdesk_id]).sort(),
    );
    // Taken in under ids of the second machine's own.
    assert.equal(pulled.filter((c) => added.some((a) => a.id === c.id)).length, 0);
  });
});
