// The page's modules depend on one another in one direction: the flows (session, sync,
// actions) call the views, and the views draw from the state with the helpers.
import assert from 'node:assert/strict';
import { readFile, readdir } from 'node:fs/promises';
import { dirname, join, normalize, relative } from 'node:path';
import { test } from 'node:test';

import { repoRoot } from './support/backend.mjs';

const source = join(repoRoot, 'ui/src');

// Every module under ui/src with the modules it imports, as paths relative to ui/src.
async function importGraph() {
  const graph = new Map();
  for (const entry of await readdir(source, { recursive: true })) {
    if (!entry.endsWith('.js')) {
      continue;
    }
    const text = await readFile(join(source, entry), 'utf8');
    const imports = [...text.matchAll(/^\s*(?:import|export)\b[^'"]*?from\s+['"](\.[^'"]+)['"]/gm)].map((match) =>
      normalize(relative(source, join(source, dirname(entry), match[1]))),
    );
    graph.set(normalize(entry), imports);
  }
  return graph;
}

// A circle of imports, as a list of modules that starts and ends with the same one, or null.
function findCircle(graph) {
  const done = new Set();
  const path = [];
  const visit = (module) => {
    const onPath = path.indexOf(module);
    if (onPath >= 0) {
      return [...path.slice(onPath), module];
    }
    if (done.has(module)) {
      return null;
    }
    path.push(module);
    for (const imported of graph.get(module) ?? []) {
      const circle = visit(imported);
      if (circle) {
        return circle;
      }
    }
    path.pop();
    done.add(module);
    return null;
  };
  for (const module of graph.keys()) {
    const circle = visit(module);
    if (circle) {
      return circle;
    }
  }
  return null;
}

test('no module imports itself through others', async () => {
  const graph = await importGraph();
  assert.ok(graph.has('main.js') && graph.get('main.js').length > 0, 'the graph was read');
  assert.equal(findCircle(graph)?.join(' → ') ?? null, null);
});

test('state changes flow one way: the state imports nothing, the views no flow', async () => {
  const flows = ['session.js', 'sync.js', 'actions.js', 'handlers.js', 'main.js', 'bridge.js', 'account-service.js'];
  const graph = await importGraph();
  const rules = [
    ['state.js', () => true],
    ['account.js', (imported) => imported !== 'state.js'],
    ...[...graph.keys()]
      .filter((module) => module.startsWith('views/') || module === 'screen.js')
      .map((view) => [view, (imported) => flows.includes(imported)]),
  ];
  assert.ok(rules.length >= 7, 'the views were found');
  for (const [module, forbidden] of rules) {
    assert.deepEqual(graph.get(module).filter(forbidden), [], module);
  }
});
