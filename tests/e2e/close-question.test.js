import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';

import {
  Home,
  fakeClient,
  fakeClientsWith,
  invoke,
  nextFrames,
  processEnded,
  requestClose,
  startProgram,
  stopProgram,
  waitFor,
} from './program.js';

const question = (session) =>
  session.execute(
    `const dialog = document.querySelector('.close-dialog');
     return dialog ? dialog.querySelector('#close-question').textContent : null;`,
  );

// A run in a home of its own with a session started for each of `ids`; its clients.
async function runWithSessions(t, ids) {
  const home = await Home.create();
  const session = await startProgram(home);
  t.after(async () => {
    await stopProgram(session);
    await home.remove();
  });
  assert.equal((await invoke(session, 'set_rustdesk_path', { path: fakeClient })).value, null);
  for (const rustdeskId of ids) {
    const { value } = await invoke(session, 'add_connection', { name: rustdeskId, rustdeskId, autoConnect: false });
    assert.equal((await invoke(session, 'start_connection', { id: value.id })).value.status, 'Connected');
  }
  const clients = (await Promise.all(ids.map((id) => fakeClientsWith(id)))).flat();
  assert.equal(clients.length, ids.length);
  return { home, session, clients };
}

test('closing the window while sessions run asks first; "취소" keeps it, "닫기" ends it and the clients', async (t) => {
  const { home, session, clients } = await runWithSessions(t, ['e2e700100100', 'e2e700200200']);
  const saved = await readFile(home.connectionsFile);

  await requestClose(session.program);
  await waitFor(() => question(session), 'the question');
  assert.equal(await question(session), '실행 중인 연결 2개가 종료됩니다. 닫을까요?');
  await session.click(await session.findElement('#close-cancel'));
  await waitFor(async () => (await question(session)) === null, 'the question to close');
  await nextFrames(session);
  assert.equal(await processEnded(session.program), false, 'the window stays');
  for (const client of clients) {
    assert.equal(await processEnded(client), false, `client ${client} still runs`);
  }

  await requestClose(session.program);
  await waitFor(() => question(session), 'the question, again');
  // The window may end before the driver has heard that the click is over.
  await session.click(await session.findElement('#close-confirm')).catch(() => {});
  await waitFor(() => processEnded(session.program), 'the program to exit');
  for (const client of clients) {
    assert.ok(await processEnded(client), `client ${client} still runs`);
  }
  assert.ok((await readFile(home.connectionsFile)).equals(saved));
});

test('closing the window without running sessions asks nothing', async (t) => {
  const { session, clients } = await runWithSessions(t, ['e2e700300300']);
  await invoke(session, 'stop_all', {});
  await waitFor(async () => processEnded(clients[0]), 'the stopped client to end');
  await requestClose(session.program);
  await waitFor(() => processEnded(session.program), 'the program to exit');
});
