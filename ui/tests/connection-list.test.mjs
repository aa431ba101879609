import assert from 'node:assert/strict';
import { test } from 'node:test';

import { fetchConnections } from '../src/connection-list.js';
import { state } from '../src/state.js';

// A back end that answers each call with the next of `answers` and records what it was asked.
function answering(answers) {
  const asked = [];
  globalThis.window = {
    __HALVORIN__: {
      invoke(command, args) {
        asked.push({ command, args });
        return answers.length > 0 ? Promise.resolve(answers.shift()) : Promise.reject('nothing left');
      },
    },
  };
  return asked;
}

const pc = (id, status = 'Disconnected') => ({ id, name: `PC ${id}`, rustdesk_id: id, status });

async function fetchInto(command) {
  state.connections = await fetchConnections(command);
  return state.connections;
}

test('the list is brought up to date from the places that changed, keeping the records of the others', async () => {
  state.connections = [];
  const asked = answering([
    { revision: 4, connections: [pc('a'), pc('b'), pc('c')] },
    { revision: 5, changed: [{ at: 1, connection: pc('b', 'Connected') }] },
    { revision: 6, changed: [] },
  ]);
  const first = await fetchInto('get_connections');
  const second = await fetchInto('check_health');
  assert.deepEqual(
    second.map((record) => record.status),
    ['Disconnected', 'Connected', 'Disconnected'],
  );
  assert.equal(second[0], first[0], 'an unchanged place keeps its record');
  assert.equal(second[2], first[2]);
  assert.notEqual(second, first, 'a changed list is another list');
  assert.equal(await fetchInto('stop_all'), second, 'no change keeps the list itself');
  assert.deepEqual(asked, [
    { command: 'get_connections', args: { since: 0 } },
    { command: 'check_health', args: { since: 4 } },
    { command: 'stop_all', args: { since: 5 } },
  ]);
});

test('changes that do not fit the list held, or a list held from elsewhere, bring the whole list', async () => {
  const whole = [pc('x'), pc('y')];
  const cases = [
    ['a place past the end', { revision: 2, changed: [{ at: 2, connection: pc('z') }] }],
    ['another PC at the place', { revision: 2, changed: [{ at: 0, connection: pc('z') }] }],
    ['a place that is no whole number', { revision: 2, changed: [{ at: '0', connection: pc('x') }] }],
    ['a change without its record', { revision: 2, changed: [{ at: 0 }] }],
    ['no revision', { changed: [] }],
    ['neither list nor changes', { revision: 2 }],
    ['no answer at all', null],
  ];
  for (const [what, answer] of cases) {
    state.connections = [];
    const asked = answering([{ revision: 1, connections: [pc('x')] }, answer, { revision: 3, connections: whole }]);
    await fetchInto('get_connections');
    assert.deepEqual(await fetchInto('check_health'), whole, what);
    assert.deepEqual(asked.at(-1), { command: 'get_connections', args: { since: 0 } }, what);
  }

  const asked = answering([{ revision: 7, connections: [pc('x')] }]);
  state.connections = [pc('x')];
  await fetchInto('get_connections');
  assert.deepEqual(asked, [{ command: 'get_connections', args: { since: 0 } }], 'a list the page was given elsewhere');
});

test('a plain list is taken whole, and an answer that is no list twice over is a failure', async () => {
  const asked = answering([[pc('p')], { revision: 3, changed: [] }]);
  assert.deepEqual(await fetchInto('get_connections'), [pc('p')]);
  await fetchInto('get_connections');
  assert.deepEqual(asked[1].args, { since: 0 }, 'a plain list stands at no revision');

  answering([{ revision: 1 }, 'text']);
  await assert.rejects(fetchConnections('check_health'), /answered the list with something else/);
});
