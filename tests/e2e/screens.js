// The page's screens as the operator uses them, through WebDriver.
import assert from 'node:assert/strict';

import { waitFor } from './program.js';
import { elementKey } from './webdriver.js';

// By the ids and classes the page draws.
export const screen = {
  async waitFor(session, css, what = css) {
    await waitFor(() => session.execute('return !!document.querySelector(arguments[0])', css), what);
  },

  async type(session, css, text) {
    await session.sendKeys(await session.findElement(css), text);
  },

  // A redraw replaces an element whose part of the screen changed, and the session start
  // redraws more than once: what was found may be gone by the click.
  async clickOn(session, css) {
    for (let attempt = 1; ; attempt++) {
      try {
        await session.click(await session.findElement(css));
        return;
      } catch (error) {
        if (error.code !== 'stale element reference' || attempt === 5) {
          throw error;
        }
      }
    }
  },

  async register(session, username, password) {
    await this.waitFor(session, '#register-link', 'the sign-in screen');
    await this.clickOn(session, '#register-link');
    // As in the add dialog, the focus moves to the first field a moment after drawing.
    await waitFor(() => session.execute('return document.activeElement?.id === "reg-username"'), 'the sign-up screen');
    await this.type(session, '#reg-username', username);
    await this.type(session, '#reg-password', password);
    await this.clickOn(session, '#reg-btn');
    await this.waitFor(session, '.app-layout', 'the main screen');
  },

  async signIn(session, username, password) {
    await waitFor(() => session.execute('return document.activeElement?.id === "login-username"'), 'the sign-in screen');
    await this.type(session, '#login-username', username);
    await this.type(session, '#login-password', password);
    await this.clickOn(session, '#login-btn');
    await this.waitFor(session, '.app-layout', 'the main screen');
  },

  async openAddDialog(session) {
    await this.clickOn(session, '.top-bar-actions .btn-primary');
    // The dialog moves the focus to the name a moment after it opens; typing before then would
    // lose the rest of the text to that move.
    await waitFor(() => session.execute('return document.activeElement?.id === "add-name"'), 'the add dialog');
  },

  async addPc(session, name, rustdeskId) {
    await this.openAddDialog(session);
    await this.type(session, '#add-name', name);
    await this.type(session, '#add-rustdesk-id', rustdeskId);
    await this.clickOn(session, '#add-submit');
    await waitFor(
      () =>
        session.execute(
          `return !document.querySelector('.modal-overlay') &&
             document.querySelector('.pc-item.active .pc-name')?.textContent === arguments[0]`,
          name,
        ),
      `${name} to be added and selected`,
    );
  },

  async select(session, name) {
    const index = await session.execute(
      `return [...document.querySelectorAll('.pc-item .pc-name')].findIndex((e) => e.textContent === arguments[0])`,
      name,
    );
    assert.ok(index >= 0, `${name} is not in the list`);
    await this.clickOn(session, `.pc-item:nth-child(${index + 1})`);
    await waitFor(
      () => session.execute(`return document.querySelector('.detail-title h2')?.textContent === arguments[0]`, name),
      `${name} to be shown`,
    );
  },

  // The selected PC's status text, once it reads `label`.
  async waitForStatus(session, label) {
    await waitFor(
      () => session.execute(`return document.querySelector('.detail-status .status-text')?.textContent === arguments[0]`, label),
      `the status "${label}"`,
    );
  },

  // Presses and releases each key in turn wherever the focus is, as a keyboard does.
  async pressKeys(session, ...keys) {
    const actions = keys.flatMap((key) => [
      { type: 'keyDown', value: key },
      { type: 'keyUp', value: key },
    ]);
    await session.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  },

  // Two clicks in a row on the element, as a mouse's double click makes them.
  async doubleClick(session, css) {
    const origin = { [elementKey]: await session.findElement(css) };
    const click = [
      { type: 'pointerDown', button: 0 },
      { type: 'pointerUp', button: 0 },
    ];
    await this.pointer(session, [{ type: 'pointerMove', origin, x: 0, y: 0 }, ...click, ...click]);
  },

  // Presses the mouse on the element and releases it at a point of the window.
  async drag(session, css, to) {
    const origin = { [elementKey]: await session.findElement(css) };
    await this.pointer(session, [
      { type: 'pointerMove', origin, x: 0, y: 0 },
      { type: 'pointerDown', button: 0 },
      { type: 'pointerMove', origin: 'viewport', x: to.x, y: to.y, duration: 100 },
      { type: 'pointerUp', button: 0 },
    ]);
  },

  async pointer(session, actions) {
    await session.call('POST', '/actions', {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }],
    });
  },

  names(session) {
    return session.execute(`return [...document.querySelectorAll('.pc-item .pc-name')].map((e) => e.textContent)`);
  },

  token(session) {
    return session.execute('return localStorage.getItem("halvorin_token")');
  },
};

