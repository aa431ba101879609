import assert from 'node:assert/strict';
import { chmod, copyFile, mkdir, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { AccountService, describeWithAccounts, serviceUnavailable } from './account-service.js';
import {
  artifacts,
  closeRun,
  fakeClient,
  fakeClientsWith,
  invoke,
  nextFrames,
  openRun,
  processEnded,
  waitFor,
} from './program.js';
import { screen } from './screens.js';

const origin = 'the page reaches the account service from its own origin and reads its JSON replies';
test(origin, { skip: await serviceUnavailable(0) }, async (t) => {
  const accounts = await AccountService.start();
  t.after(() => accounts.stop());
  const run = await openRun();
  t.after(() => closeRun(run));
  const { session } = run;
  assert.equal(await session.execute('return location.origin'), 'halvorin://app');

  const reply = await session.executeAsync(
    `const [url, done] = arguments;
     fetch(url, {
       method: 'POST',
       headers: { 'Content-Type': 'application/json' },
       body: JSON.stringify({ username: 'nobody', password: 'wrong password' }),
     })
       .then((response) => response.json().then((body) => done({ status: response.status, body })))
       .catch((error) => done({ failed: String(error) }));`,
    `${accounts.base}/auth/login`,
  );
  assert.equal(reply.status, 401);
  assert.equal(typeof reply.body.error, 'string');
  assert.notEqual(reply.body.error, '');
});

async function saveScreenshot(session, name) {
  await nextFrames(session);
  await mkdir(artifacts, { recursive: true });
  await writeFile(join(artifacts, name), await session.screenshot());
}

const flows = 'sessions with the account service in the real program';
await describeWithAccounts(flows, (accounts) => {
  describe('one signed-up operator working a PC', () => {
    let home;
    let session;
    const pc = { name: '사무실 PC', rustdeskId: 'e2e 111 222 333' };

    before(async () => {
      ({ home, session } = await openRun());
      assert.equal((await invoke(session, 'set_rustdesk_path', { path: fakeClient })).value, null);
    });

    after(() => closeRun({ home, session }));

    test('signs up and goes straight into an empty session', async () => {
      await screen.register(session, 'operator-a', 'pass-1234');
      assert.deepEqual(await screen.names(session), []);
      assert.ok(await screen.token(session));
      await saveScreenshot(session, 'empty-screen.png');
    });

    test('adds a PC through the dialog, and the account holds it', async () => {
      await screen.openAddDialog(session);
      await saveScreenshot(session, 'add-dialog.png');
      await screen.clickOn(session, '#add-cancel');
      await screen.addPc(session, pc.name, pc.rustdeskId);

      const local = (await invoke(session, 'get_connections', {})).value;
      assert.deepEqual(local.map((c) => [c.name, c.rustdesk_id]), [[pc.name, pc.rustdeskId]]);
      const pulled = await accounts().request('GET', '/connections', { token: await screen.token(session) });
      assert.equal(pulled.status, 200);
      assert.deepEqual(pulled.body.map((c) => [c.id, c.name, c.rustdesk_id]), [[local[0].id, pc.name, pc.rustdeskId]]);
    });

    test('connects the PC with the client, then disconnects it', async () => {
      await screen.clickOn(session, '.detail-actions .btn-connect');
      await screen.waitForStatus(session, '연결됨');
      const [client, ...others] = await fakeClientsWith(pc.rustdeskId.replaceAll(' ', ''));
      assert.ok(client, 'no client runs for the PC');
      assert.deepEqual(others, []);

      await screen.clickOn(session, '.detail-actions .btn-disconnect');
      await screen.waitForStatus(session, '연결 안 됨');
      await waitFor(() => processEnded(client), 'the client to end');
    });

    test('deletes the PC after the confirmation, and the account holds an empty list', async () => {
      await screen.clickOn(session, '.detail-actions .btn-danger');
      assert.equal(await session.alertText(), `'${pc.name}'을(를) 목록에서 삭제하시겠습니까?`);
      await session.acceptAlert();
      await waitFor(async () => (await screen.names(session)).length === 0, 'the list to empty');
      assert.deepEqual((await invoke(session, 'get_connections', {})).value, []);
      await waitFor(
        async () => (await accounts().request('GET', '/connections', { token: await screen.token(session) })).body.length === 0,
        'the empty list to reach the account',
      );
    });

    test('shows each status a PC can take in the list', async () => {
      const pcs = [
        ['연결된 PC', 'e2e 444 555 666'],
        ['오류 PC', 'e2e 777 888 999'],
        ['대기 PC', 'e2e 000 111 222'],
      ];
      for (const [name, rustdeskId] of pcs) {
        await screen.addPc(session, name, rustdeskId);
      }
      await screen.select(session, '연결된 PC');
      await screen.clickOn(session, '.detail-actions .btn-connect');
      await screen.waitForStatus(session, '연결됨');
      // A client that was there when it was chosen and is gone now.
      const lost = join(home.root, 'lost-client');
      await copyFile(fakeClient, lost);
      await chmod(lost, 0o755);
      assert.equal((await invoke(session, 'set_rustdesk_path', { path: lost })).value, null);
      await rm(lost);
      await screen.select(session, '오류 PC');
      await screen.clickOn(session, '.detail-actions .btn-connect');
      await waitFor(
        () => session.execute(`return document.querySelector('.detail-status .status-text')?.textContent.startsWith('오류: ')`),
        'the error status',
      );
      const classes = await session.execute(
        `return [...document.querySelectorAll('.pc-item')].map((e) =>
           [e.querySelector('.pc-name').textContent, e.querySelector('.status-indicator').className])`,
      );
      assert.deepEqual(Object.fromEntries(classes), {
        '연결된 PC': 'status-indicator connected',
        '오류 PC': 'status-indicator error',
        '대기 PC': 'status-indicator disconnected',
      });
      await saveScreenshot(session, 'list-with-statuses.png');
    });
  });
});
