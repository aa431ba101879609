import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { closeRun, nextFrames, openRun, pressKeys, rightClick, shownWindows, waitFor } from './program.js';

let home;
let session;
before(async () => ({ home, session } = await openRun()));
after(() => closeRun({ home, session }));

const fieldValue = () => session.execute('return document.getElementById("add-name")?.value ?? null');

test("the web view's own keys do nothing with a dialog open; typing, copy and paste in a field still work", async () => {
  await session.execute(
    `window.__e2eMarker = 'kept';
     window.__e2eKeys = [];
     document.addEventListener('keydown', (event) => window.__e2eKeys.push(event.key), true);
     window.__showAddModal();`,
  );
  await waitFor(() => session.execute('return document.activeElement?.id === "add-name"'), 'the field to take the focus');

  // What the keyboard gives reaches the field: the keys below are not lost on the way.
  await pressKeys(session.program, ['a', 'b']);
  await waitFor(async () => (await fieldValue()) === 'ab', 'the typed text');

  const browserKeys = ['F5', 'ctrl+F5', 'ctrl+r', 'ctrl+shift+r', 'ctrl+p', 'ctrl+s', 'ctrl+u', 'ctrl+shift+i', 'F12', 'F7', 'alt+Left'];
  for (const key of browserKeys) {
    await pressKeys(session.program, [key]);
    await nextFrames(session);
    assert.equal(await session.execute('return window.__e2eMarker'), 'kept', `${key} reloaded the page`);
    assert.equal(await fieldValue(), 'ab', `${key} closed the dialog or changed the field`);
  }
  // The window took them before the web view, which saw only their modifiers go down.
  const modifiers = ['Control', 'Shift', 'Alt'];
  const seen = await session.execute('return window.__e2eKeys');
  assert.deepEqual(
    seen.filter((key) => !modifiers.includes(key)),
    ['a', 'b'],
  );

  await pressKeys(session.program, ['ctrl+a', 'ctrl+c', 'End', 'ctrl+v']);
  await waitFor(async () => (await fieldValue()) === 'abab', 'the pasted text');
});

// The middle of an element of the page, in the window's pixels.
const middleOf = (css) =>
  session.execute(
    `const box = document.querySelector(arguments[0]).getBoundingClientRect();
     return [box.left + box.width / 2, box.top + box.height / 2];`,
    css,
  );

test('the context menu opens only in a field, for editing; elsewhere none opens', async () => {
  await session.execute('if (!document.querySelector("#add-name")) window.__showAddModal();');
  const { program } = session;
  const alone = await shownWindows(program);

  await rightClick(program, ...(await middleOf('#add-name')));
  await waitFor(async () => (await shownWindows(program)) > alone, 'the menu of the field');
  await pressKeys(program, ['Escape']);
  await waitFor(async () => (await shownWindows(program)) === alone, 'the menu to close');

  // The dialog's title and the page behind it: a browser's menu would offer reload, back and
  // the inspector here.
  for (const [where, [x, y]] of [
    ['the title', await middleOf('#add-title')],
    ['the dimmed page', [8, 8]],
  ]) {
    await rightClick(program, x, y);
    await new Promise((done) => setTimeout(done, 500));
    assert.equal(await shownWindows(program), alone, `a menu opened over ${where}`);
  }
});
