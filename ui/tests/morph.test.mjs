// How a redraw brings the screen's nodes to new markup, on a bare page in headless Chromium:
// the result reads as the markup, and what the markup did not change keeps its nodes.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import * as esbuild from 'esbuild';

import { repoRoot } from './support/backend.mjs';
import { launchBrowser } from './support/browser.mjs';

let browser;
let page;

before(async () => {
  const bundle = await esbuild.build({
    entryPoints: [join(repoRoot, 'ui/src/morph.js')],
    bundle: true,
    format: 'iife',
    globalName: 'morph',
    write: false,
    logLevel: 'warning',
  });
  browser = await launchBrowser();
  page = await browser.context.newPage();
  await page.setContent('<!doctype html><html><body><div id="app"></div></body></html>');
  await page.addScriptTag({ content: bundle.outputFiles[0].text });
});

after(async () => {
  await browser?.close();
});

// Draws `from` afresh, then redraws with `to`. Answers what the mount holds afterwards, which
// of the `same` pairs [selector before, selector after] found one node, and the nodes the
// redraw added to or removed from the tree (a move counts as both).
function redraw(from, to, same = []) {
  return page.evaluate(
    ({ from, to, same }) => {
      const app = document.getElementById('app');
      morph.replaceMarkup(app, '');
      morph.drawMarkup(app, from);
      const earlier = same.map(([selector]) => app.querySelector(selector));
      const observer = new MutationObserver(() => {});
      observer.observe(app, { subtree: true, childList: true, attributes: true, characterData: true });
      morph.drawMarkup(app, to);
      const records = observer.takeRecords();
      observer.disconnect();
      const named = (nodes) =>
        nodes.filter((node) => node.nodeType === Node.ELEMENT_NODE).map((node) => node.textContent);
      // Attribute order aside, which markup does not fix for a node that changed.
      const model = document.createElement('div');
      model.id = 'app';
      model.innerHTML = to;
      return {
        reads: model.isEqualNode(app) ? 'as the markup' : app.innerHTML,
        kept: same.map(([, selector], index) => earlier[index] !== null && app.querySelector(selector) === earlier[index]),
        added: records.flatMap((record) => named([...record.addedNodes])),
        removed: records.flatMap((record) => named([...record.removedNodes])),
        changes: records.length,
      };
    },
    { from, to, same },
  );
}

const item = (id, name = id) => `<div class="pc-item" onclick="__select(&quot;${id}&quot;)">${name}</div>`;
const list = (...ids) => `<div class="pc-list">${ids.map((id) => item(id)).join('')}</div>`;
const byId = (id) => `[onclick='__select("${id}")']`;

test('list changes keep the items they did not touch, in place', async () => {
  const cases = [
    {
      what: 'an item added at the top',
      from: list('a', 'b', 'c'),
      to: list('x', 'a', 'b', 'c'),
      same: ['a', 'b', 'c'],
      added: ['x'],
      removed: [],
    },
    {
      what: 'an item removed from the middle',
      from: list('a', 'b', 'c', 'd'),
      to: list('a', 'c', 'd'),
      same: ['a', 'c', 'd'],
      added: [],
      removed: ['b'],
    },
    {
      what: 'the last item moved to the top',
      from: list('a', 'b', 'c'),
      to: list('c', 'a', 'b'),
      same: ['a', 'b', 'c'],
      added: ['c'],
      removed: ['c'],
    },
    {
      what: 'one item renamed',
      from: list('a', 'b'),
      to: `<div class="pc-list">${item('a')}${item('b', 'renamed')}</div>`,
      same: ['a', 'b'],
      added: [],
      removed: [],
    },
    { what: 'a filter to other items', from: list('a', 'b'), to: list('c'), same: [], added: [], removed: ['b'] },
    {
      what: 'an id held twice',
      from: list('a', 'a'),
      to: list('a', 'a', 'a', 'b'),
      same: [],
      added: ['a', 'b'],
      removed: [],
    },
  ];
  for (const { what, from, to, same, added, removed } of cases) {
    const pairs = same.map((id) => [byId(id), byId(id)]);
    const result = await redraw(from, to, pairs);
    assert.equal(result.reads, 'as the markup', what);
    assert.deepEqual(result.kept, same.map(() => true), `${what}: kept ${same}`);
    assert.deepEqual(result.added, added, `${what}: added`);
    assert.deepEqual(result.removed, removed, `${what}: removed`);
  }
});

test('changed parts take the new markup; what stays keeps its nodes', async () => {
  const cases = [
    {
      what: 'the connect button turns into the disconnect button on the same node',
      from:
        '<div class="detail-actions"><button class="btn-connect" onclick="__start(&quot;1&quot;)">연결</button>' +
        '<button class="btn-danger" onclick="__remove(&quot;1&quot;)">삭제</button></div>',
      to:
        '<div class="detail-actions"><button class="btn-disconnect" onclick="__stop(&quot;1&quot;)">연결 해제</button>' +
        '<button class="btn-danger" onclick="__remove(&quot;1&quot;)">삭제</button></div>',
      same: [['.btn-connect', '.btn-disconnect'], ['.btn-danger', '.btn-danger']],
    },
    {
      what: 'attributes dropped and text changed',
      from: '<p class="a" title="t">old <b>kept</b></p>',
      to: '<p class="b">new <b>kept</b></p>',
      same: [['p', 'p'], ['b', 'b']],
    },
    {
      what: 'an element of another tag',
      from: '<div class="detail-panel"><div class="detail-empty">none</div></div>',
      to: '<div class="detail-panel"><section class="detail-card">one</section></div>',
      same: [['.detail-panel', '.detail-panel']],
    },
    {
      what: 'the empty-list message turns into items',
      from: '<div class="pc-list"><div style="padding: 24px">검색 결과 없음</div></div>',
      to: list('a', 'b'),
      same: [['.pc-list', '.pc-list']],
    },
    {
      what: 'items turn into the empty-list message',
      from: list('a', 'b', 'c'),
      to: '<div class="pc-list"><div style="padding: 24px">검색 결과 없음</div></div>',
      same: [['.pc-list', '.pc-list']],
    },
    {
      what: 'a new screen under the same mount',
      from: '<div style="display: flex"><input id="login-username"></div>',
      to: '<div class="app-layout"><input type="text" id="search-input" value="&quot;q&quot;"></div>',
      same: [],
    },
    { what: 'everything gone', from: list('a', 'b'), to: '', same: [] },
  ];
  for (const { what, from, to, same } of cases) {
    const result = await redraw(from, to, same);
    assert.equal(result.reads, 'as the markup', what);
    assert.deepEqual(result.kept, same.map(() => true), `${what}: kept ${JSON.stringify(same)}`);
  }
});

test('markup equal to what is drawn changes nothing, however it was reached', async () => {
  const screen = `<div class="app-layout">${list('a', 'b')}<p>x</p></div>`;
  assert.equal((await redraw(screen, screen)).changes, 0);
  const changes = await page.evaluate((markup) => {
    const app = document.getElementById('app');
    morph.drawMarkup(app, markup.replace('<p>x</p>', '<p>y</p>'));
    const observer = new MutationObserver(() => {});
    observer.observe(app, { subtree: true, childList: true, attributes: true, characterData: true });
    // Back to the first markup, then the same again: the second draw finds nothing to do.
    morph.drawMarkup(app, markup);
    const back = observer.takeRecords().length;
    morph.drawMarkup(app, markup);
    const again = observer.takeRecords().length;
    observer.disconnect();
    return { back, again };
  }, screen);
  assert.deepEqual(changes, { back: 1, again: 0 });
});

test('a field keeps what is being typed into it; a field without the focus follows the markup', async () => {
  const values = await page.evaluate(() => {
    const app = document.getElementById('app');
    morph.replaceMarkup(app, '');
    morph.drawMarkup(app, '<input id="typed" value=""><input id="other" value="">');
    const typed = document.getElementById('typed');
    typed.focus();
    typed.value = 'abc';
    typed.setSelectionRange(1, 2);
    morph.drawMarkup(app, '<input id="typed" value="ab"><input id="other" value="from the markup">');
    return {
      typed: [typed.value, typed.selectionStart, typed.selectionEnd, document.activeElement === typed],
      other: document.getElementById('other').value,
      attribute: typed.getAttribute('value'),
    };
  });
  assert.deepEqual(values, { typed: ['abc', 1, 2, true], other: 'from the markup', attribute: 'ab' });
});

test('a script in the markup never runs; a changed click handler calls the new action', async () => {
  const ran = await page.evaluate(async () => {
    const app = document.getElementById('app');
    window.__ran = [];
    window.__start = () => window.__ran.push('start');
    window.__stop = () => window.__ran.push('stop');
    morph.replaceMarkup(app, '');
    morph.drawMarkup(app, '<button onclick="__start()">연결</button>');
    const button = app.querySelector('button');
    button.click();
    morph.drawMarkup(app, '<button onclick="__stop()">연결 해제</button><script>window.__ran.push("script")</script>');
    await new Promise((done) => setTimeout(done, 50));
    button.click();
    return { ran: window.__ran, sameButton: app.querySelector('button') === button };
  });
  assert.deepEqual(ran, { ran: ['start', 'stop'], sameButton: true });
});
