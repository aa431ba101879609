import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { AccountService, builtInPort, serviceUnavailable } from './account-service.js';
import { Home, startProgram, stopProgram } from './program.js';
import { screen } from './screens.js';

const flow = 'the sign-in across restarts of the real program';
describe(flow, { skip: await serviceUnavailable(builtInPort) }, () => {
  let accounts;

  before(async () => {
    accounts = await AccountService.start(builtInPort);
  });

  after(async () => {
    await accounts?.stop();
  });

  test('a sign-in outlives a restart, and a sign-out ends it', async (t) => {
    const home = await Home.create();
    const runs = [];
    t.after(async () => {
      await Promise.all(runs.map((run) => stopProgram(run)));
      await home.remove();
    });
    const restart = async () => {
      if (runs.length > 0) {
        await stopProgram(runs.at(-1));
      }
      runs.push(await startProgram(home));
      return runs.at(-1);
    };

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
});
