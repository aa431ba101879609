import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFile, mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  Home,
  artifacts,
  closeRun,
  fakeClient,
  fakeClientsWith,
  invoke,
  nativeWindows,
  nextFrames,
  openRun,
  pageDir,
  program,
  processEnded,
  startProgram,
  stopProgram,
  waitFor,
} from './program.js';

const assetKeys = ['/index.html', '/assets/index-LCSbiwp1.js', '/assets/index-P0FoBa53.css'];

describe('one run of the window', () => {
  let home;
  let session;

  before(async () => ({ home, session } = await openRun()));
  after(() => closeRun({ home, session }));

  test('opens one centred window of 900 by 650 titled apart from its page, and saves a screenshot', async () => {
    const [window, ...others] = (await nativeWindows('Halvorin Manager')).filter((w) => w.width > 10);
    assert.deepEqual(others, []);
    assert.equal(window.instance, 'com.halvorin.manager');
    assert.deepEqual([window.width, window.height], [900, 650]);
    const screen = await session.execute('return [screen.width, screen.height]');
    assert.deepEqual([window.x, window.y], [(screen[0] - 900) / 2, (screen[1] - 650) / 2]);
    assert.equal(await session.title(), 'Halvorin');

    await nextFrames(session);
    await mkdir(artifacts, { recursive: true });
    await writeFile(join(artifacts, 'main-window.png'), await session.screenshot());
  });

  test('resizes freely, below its first size too', async () => {
    for (const size of [{ width: 320, height: 200 }, { width: 1100, height: 800 }]) {
      await session.setWindowRect(size);
      const rect = await session.windowRect();
      assert.deepEqual({ width: rect.width, height: rect.height }, size);
    }
  });

  test('serves each asset key byte for byte as built, and no other path', async () => {
    for (const key of assetKeys) {
      const served = await session.executeAsync(
        `const [key, done] = arguments;
         fetch(key)
           .then((response) => response.arrayBuffer())
           .then((buffer) => done(btoa(String.fromCharCode(...new Uint8Array(buffer)))))
           .catch((error) => done('failed: ' + error));`,
        key,
      );
      const built = await readFile(join(pageDir, key));
      assert.ok(Buffer.from(served, 'base64').equals(built), `${key} differs from the built file`);
    }
    const unknown = await session.executeAsync(
      `const done = arguments[0];
       fetch('/assets/missing.js').then((r) => done('status ' + r.status), () => done('failed'));`,
    );
    assert.equal(unknown, 'failed');
  });

  test('resolves a bridge call with the JSON value and rejects a failure with its plain text', async () => {
    const added = await invoke(session, 'add_connection', {
      name: 'Office "A" <1>',
      rustdeskId: '123 456 789',
      password: null,
      autoConnect: true,
    });
    assert.equal(added.value.name, 'Office "A" <1>');
    assert.equal(added.value.auto_connect, true);
    assert.equal(added.value.status, 'Disconnected');
    assert.deepEqual(await invoke(session, 'get_connections', {}), { value: [added.value] });

    const rejections = [
      ['remove_connection', { id: 'no-such-id' }, 'Connection not found'],
      ['remove_Connection', {}, 'unknown command "remove_Connection"'],
    ];
    for (const [command, args, text] of rejections) {
      assert.deepEqual(await invoke(session, command, args), { rejection: text, type: 'string' });
    }
    const refused = await invoke(session, 'add_connection', { name: 'x', rustdeskId: '1', autoConnect: 'true' });
    assert.equal(refused.type, 'string');
    assert.match(refused.rejection, /autoConnect/);

    // Records come with their members in the order the back end writes them, every one alike,
    // which is what keeps walking a long list fast.
    // Hangul and a character beyond the basic plane reach the page as they were written.
    const second = await invoke(session, 'add_connection', { name: '사무실 🖥 B', rustdeskId: '987', autoConnect: false });
    assert.equal(second.value.name, '사무실 🖥 B');
    const orders = await session.execute(
      `return window.__HALVORIN__.invoke('get_connections', {}).then((list) => list.map((record) => Object.keys(record)))`,
    );
    const written = ['id', 'name', 'rustdesk_id', 'password', 'auto_connect', 'status', 'reconnect_attempts', 'last_connected'];
    assert.deepEqual(orders, [written, written]);
    await invoke(session, 'remove_connection', { id: second.value.id });
  });

  test('opens a target="_blank" outside link with the system handler and stays on the page', async () => {
    const links = ['https://example.com/help?q=1', 'mailto:ops@example.com'];
    const page = await session.url();
    await session.execute('window.__e2eMarker = 42;');
    for (const href of links) {
      await session.execute(
        `const link = document.createElement('a');
         link.id = 'e2e-link';
         link.href = arguments[0];
         link.target = '_blank';
         link.textContent = 'outside link';
         link.style.cssText = 'position:fixed;left:0;top:0;padding:20px;z-index:2147483647;background:#fff';
         document.getElementById('e2e-link')?.remove();
         document.body.append(link);`,
        href,
      );
      await session.click(await session.findElement('#e2e-link'));
      await waitFor(async () => (await home.links()).includes(href), `the handler to get ${href}`);
    }
    assert.deepEqual(await home.links(), links);
    assert.equal(await session.url(), page);
    assert.equal(await session.execute('return window.__e2eMarker'), 42);
  });
  // Last in this run: it leads the view away from the page.
  test('answers no bridge call from a page the view was led away to', async () => {
    await session.call('POST', '/url', { url: 'about:blank' });
    assert.equal(await session.execute('return typeof window.__HALVORIN__'), 'undefined');
    const reply = await session.executeAsync(
      `const done = arguments[0];
       window.webkit.messageHandlers.halvorin
         .postMessage({ command: 'save_config', args: {} })
         .then((answer) => done(answer), (error) => done('failed: ' + error));`,
    );
    assert.deepEqual(reply, { error: "the bridge answers only the application's own page" });
  });
});

describe('the end of the window', () => {
  const endings = [
    ['closing the window', (session) => session.closeWindow()],
    ['SIGTERM', (session, program) => process.kill(program, 'SIGTERM')],
  ];

  for (const [ending, end] of endings) {
    test(`${ending} kills the clients started through the bridge and saves nothing`, async (t) => {
      const home = await Home.create();
      const session = await startProgram(home);
      t.after(async () => {
        await stopProgram(session);
        await home.remove();
      });
      assert.ok((await invoke(session, 'set_rustdesk_path', { path: fakeClient })).value === null);
      const ids = ['e2e100200300', 'e2e400500600'];
      for (const rustdeskId of ids) {
        const { value } = await invoke(session, 'add_connection', { name: rustdeskId, rustdeskId, autoConnect: false });
        const started = await invoke(session, 'start_connection', { id: value.id });
        assert.equal(started.value.status, 'Connected');
      }
      const saved = await readFile(home.connectionsFile);
      const clients = (await Promise.all(ids.map((id) => fakeClientsWith(id)))).flat();
      assert.equal(clients.length, 2);
      const { program } = session;
      assert.ok(program);

      await end(session, program);

      await waitFor(() => processEnded(program), 'the program to exit');
      for (const client of clients) {
        assert.ok(await processEnded(client), `client ${client} still runs`);
      }
      assert.ok((await readFile(home.connectionsFile)).equals(saved));
    });
  }

  test('keeps the local storage of the page across a restart', async (t) => {
    const home = await Home.create();
    const runs = [];
    t.after(async () => {
      await Promise.all(runs.map((run) => stopProgram(run)));
      await home.remove();
    });
    runs.push(await startProgram(home));
    await runs[0].execute('localStorage.setItem("halvorin_username", "operator");');
    await stopProgram(runs[0]);

    runs.push(await startProgram(home));
    assert.equal(await runs[1].execute('return localStorage.getItem("halvorin_username")'), 'operator');
  });
});

test('ends with status 101 and one line on standard error when it cannot show its window', async (t) => {
  const home = await Home.create();
  t.after(() => home.remove());
  const environment = Object.fromEntries(home.environment().map((pair) => pair.split(/=(.*)/s, 2)));
  const env = { ...process.env, ...environment };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const result = spawnSync(program, [], { env, encoding: 'utf8', timeout: 30000 });
  assert.equal(result.status, 101);
  assert.equal(result.stderr, 'error while running Halvorin: cannot open the display\n');
});
