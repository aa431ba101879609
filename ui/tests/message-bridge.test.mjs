// The Windows web view's bridge script, run in Node against a stand-in message channel: calls
// settle by id whatever order the replies come in, and only our own page gets the entry.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import vm from 'node:vm';

const script = readFileSync(new URL('../../src/platform/web_shell/message_bridge.js', import.meta.url), 'utf8');

function loadInto(href, send = null) {
  const listeners = [];
  const posted = [];
  const window = {
    location: { href },
    chrome: {
      webview: {
        addEventListener: (type, listener) => type === 'message' && listeners.push(listener),
        postMessage: send ?? ((message) => posted.push(structuredClone(message))),
      },
    },
  };
  vm.runInNewContext(script, { window, String, Map, Promise, Object, structuredClone });
  const reply = (data) => listeners.forEach((listener) => listener({ data }));
  return { bridge: window.__HALVORIN__, posted, reply };
}

test('calls post their command and settle by id, in any order', async () => {
  const { bridge, posted, reply } = loadInto('halvorin://app/index.html');
  const first = bridge.invoke('get_connections');
  const second = bridge.invoke('remove_connection', { id: 'p1' }, { headers: {} });
  assert.deepEqual(posted, [
    { id: 1, command: 'get_connections', args: {} },
    { id: 2, command: 'remove_connection', args: { id: 'p1' } },
  ]);
  reply({ id: 2, error: 'Connection not found' });
  reply({ id: 99, ok: 'nobody waits for this' });
  reply('not an object');
  reply({ id: 1, ok: [{ id: 'p1' }] });
  assert.deepEqual(await first, [{ id: 'p1' }]);
  await assert.rejects(second, (error) => error === 'Connection not found');
});

test('a call the channel refuses rejects with a plain text', async () => {
  const { bridge } = loadInto('halvorin://app/index.html', () => {
    throw new Error('DataCloneError: could not clone');
  });
  await assert.rejects(bridge.invoke('get_connections', { f: 1 }),
    (error) => error === 'DataCloneError: could not clone');
});

test('a page the view was led away to gets no entry, and the entry cannot be replaced', () => {
  assert.equal(loadInto('https://example.com/').bridge, undefined);
  assert.equal(loadInto('halvorin://application/').bridge, undefined);
  const { bridge } = loadInto('halvorin://app/index.html');
  assert.ok(Object.isFrozen(bridge));
});
