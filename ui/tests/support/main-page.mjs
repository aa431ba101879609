// The page as the tests see it: actions an operator takes and what the screen shows.
// Every selector lives here.
import { PAGE_ORIGIN } from './browser.mjs';

export class MainPage {
  constructor(page) {
    this.page = page;
    this.dialogs = [];
    this.dialogAnswers = [];
    page.on('dialog', (dialog) => {
      this.dialogs.push({ type: dialog.type(), message: dialog.message() });
      const accept = this.dialogAnswers.length > 0 ? this.dialogAnswers.shift() : true;
      return accept ? dialog.accept() : dialog.dismiss();
    });
  }

  async open() {
    await this.goto();
    await this.page.locator('.app-layout').waitFor();
  }

  async goto() {
    await this.page.goto(`${PAGE_ORIGIN}/index.html`);
  }

  // Leaves the page's local storage as a program holds it after `signIn` ({ token, username },
  // or null for nobody); a blank page of the same origin keeps the page's script out of it.
  async storeSignIn(signIn) {
    await this.page.goto(`${PAGE_ORIGIN}/blank.html`);
    await this.page.evaluate((stored) => {
      localStorage.clear();
      if (stored) {
        localStorage.setItem('halvorin_token', stored.token);
        localStorage.setItem('halvorin_username', stored.username);
      }
    }, signIn && { token: signIn.token, username: signIn.username });
  }

  async storedSignIn() {
    return this.page.evaluate(() => ({
      token: localStorage.getItem('halvorin_token'),
      username: localStorage.getItem('halvorin_username'),
    }));
  }

  // Lets the page finish what the last answers set off; works under a paused clock too.
  async flush() {
    await this.page.evaluate(() => Promise.resolve());
  }

  // From the next load on, notes each screen that the mount element comes to show: "main",
  // "login" or "register".
  async watchScreens() {
    await this.page.addInitScript(() => {
      window.__screensShown = [];
      const note = () => {
        const app = document.getElementById('app');
        const screen = app.querySelector('.app-layout')
          ? 'main'
          : app.querySelector('#login-username')
            ? 'login'
            : app.querySelector('#reg-username')
              ? 'register'
              : null;
        if (screen && window.__screensShown.at(-1) !== screen) {
          window.__screensShown.push(screen);
        }
      };
      document.addEventListener('DOMContentLoaded', () => {
        new MutationObserver(note).observe(document.getElementById('app'), { childList: true });
        note();
      });
    });
  }

  async screensShown() {
    return this.page.evaluate(() => window.__screensShown);
  }

  // Waits until the page has redrawn after something that refreshes the list.
  async settle() {
    await this.page.evaluate(() => new Promise((done) => setTimeout(done, 0)));
  }

  get app() {
    return this.page.locator('#app');
  }

  get searchBox() {
    return this.page.locator('#search-input');
  }

  get items() {
    return this.page.locator('.pc-list .pc-item');
  }

  item(name) {
    return this.items.filter({ has: this.page.locator('.pc-name', { hasText: name }) });
  }

  // The tag panel's buttons as "TAG COUNT" texts, the chosen ones marked with a *.
  async tagPanel() {
    return this.page.$$eval('.tag-panel .tag-filter', (buttons) =>
      buttons.map(
        (button) =>
          `${button.getAttribute('aria-pressed') === 'true' ? '*' : ''}${button.querySelector('.tag-filter-name').textContent} ` +
          button.querySelector('.tag-count').textContent,
      ),
    );
  }

  async clickTag(name) {
    await this.page.locator('.tag-panel .tag-filter', { has: this.page.locator('.tag-filter-name', { hasText: name }) }).first().click();
  }

  get anyTagSwitch() {
    return this.page.locator('#tag-any');
  }

  // Each row's tag chips as texts, by name.
  async rowTags() {
    return this.page.$$eval('.pc-list .pc-item', (rows) =>
      Object.fromEntries(
        rows.map((row) => [
          row.querySelector('.pc-name').textContent,
          [...row.querySelectorAll('.pc-tags .tag-chip')].map((chip) => chip.textContent),
        ]),
      ),
    );
  }

  // The names of the rows selected, as the document marks them.
  async pickedNames() {
    return this.page.$$eval('.pc-list .pc-item[aria-selected="true"]', (rows) =>
      rows.map((row) => row.querySelector('.pc-name').textContent),
    );
  }

  get bulkTitle() {
    return this.page.locator('#bulk-title');
  }

  async clickBulk(label) {
    await this.page.locator('.bulk-card .detail-actions button', { hasText: label }).first().click();
  }

  // Types into a dialog's tag field and presses `key` after each text.
  async typeTags(field, texts, key = 'Enter') {
    const box = this.page.locator(field);
    for (const text of texts) {
      await box.pressSequentially(text);
      if (key !== null) {
        await box.press(key);
      }
    }
  }

  async fieldTags(prefix) {
    return this.page.$$eval(`#${prefix}-tag-chips .tag-chip`, (chips) =>
      chips.map((chip) => chip.firstChild.textContent),
    );
  }

  get onlineFilter() {
    return this.page.locator('#online-only');
  }

  // Each row's online state as { name, online, label }: its dot's state and spoken text.
  async onlineDots() {
    return this.page.$$eval('.pc-list .pc-item', (rows) =>
      rows.map((row) => {
        const dot = row.querySelector('.pc-avatar .online-dot');
        return {
          name: row.querySelector('.pc-name').textContent,
          online: dot?.dataset.online ?? null,
          label: dot?.getAttribute('aria-label') ?? null,
        };
      }),
    );
  }

  // The detail card's line about the remote PC, as { online, text }.
  async onlineLine() {
    const value = this.page.locator('.info-row', { has: this.page.locator('.info-label', { hasText: '원격 PC' }) }).locator('.info-value');
    return { online: await value.getAttribute('data-online'), text: await value.innerText() };
  }

  // Makes the window hidden or shown again, as minimising or restoring it does.
  async setHidden(hidden) {
    await this.page.evaluate((value) => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => value });
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (value ? 'hidden' : 'visible') });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
  }

  // The PC list, the one tab stop of all its rows.
  get list() {
    return this.page.locator('.pc-list');
  }

  get sortMenu() {
    return this.page.locator('#sort-order');
  }

  async sortBy(order) {
    await this.sortMenu.selectOption(order);
  }

  // Each row's name and its last connection as the row tells it (null: none told).
  async rowTimes() {
    return this.page.$$eval('.pc-list .pc-item', (rows) =>
      rows.map((row) => ({
        name: row.querySelector('.pc-name').textContent,
        last: row.querySelector('.pc-last')?.textContent ?? null,
      })),
    );
  }

  // The notice at the foot of the window, '' when none shows.
  async noticeText() {
    return this.page.locator('#notice').innerText();
  }

  // The page's own question (the Delete key's), as its text and buttons.
  get question() {
    return this.page.locator('.modal[role="alertdialog"]');
  }

  async openEditDialog() {
    await this.clickDetailButton('편집');
    await this.overlay.waitFor();
    await this.page.waitForFunction(() => document.activeElement?.id === 'add-name');
  }

  // The add or edit dialog as the operator sees it.
  async dialogFields() {
    return this.page.evaluate(() => ({
      title: document.querySelector('.modal h2').textContent,
      submit: document.getElementById('add-submit').textContent,
      name: document.getElementById('add-name').value,
      rustdeskId: document.getElementById('add-rustdesk-id').value,
      password: document.getElementById('add-password').value,
      clearPassword: document.getElementById('add-clear-password')?.checked ?? null,
      autoConnect: document.getElementById('add-auto-connect').checked,
      warning: document.getElementById('add-rustdesk-id-warning').textContent,
      error: document.getElementById('add-error').textContent,
    }));
  }

  get activeItem() {
    return this.page.locator('.pc-item.active');
  }

  get listMessage() {
    return this.page.locator('.pc-list > div:not(.pc-item):not(.pc-list-spacer)');
  }

  get topBarTitle() {
    return this.page.locator('.top-bar-left h2');
  }

  get detailCard() {
    return this.page.locator('.detail-card');
  }

  get detailName() {
    return this.page.locator('.detail-title h2');
  }

  get detailStatus() {
    return this.page.locator('.detail-status .status-text');
  }

  get emptyHeading() {
    return this.page.locator('.detail-empty h3');
  }

  get emptyText() {
    return this.page.locator('.detail-empty p');
  }

  get overlay() {
    return this.page.locator('.modal-overlay');
  }

  async infoValue(label) {
    const row = this.page.locator('.info-row', { has: this.page.locator('.info-label', { hasText: label }) });
    return row.locator('.info-value').innerText();
  }

  // The status counts as { online, offline, errors }, errors null when its entry is absent.
  async counts() {
    const entries = await this.page.locator('.sidebar-stats .stat').allInnerTexts();
    const read = (word) => {
      const entry = entries.find((text) => text.trim().endsWith(word));
      return entry === undefined ? null : Number(entry.trim().split(/\s+/)[0]);
    };
    return { online: read('온라인'), offline: read('오프라인'), errors: read('오류') };
  }

  // The names of the rows in the document: every row of a short list; of a long one, the
  // rows in and near its view.
  async listNames() {
    return this.page.locator('.pc-list .pc-name').allTextContents();
  }

  async activeName() {
    return this.activeItem.locator('.pc-name').textContent();
  }

  // The dialog focuses its name field 50 ms after opening; typing before then can land in the
  // wrong field.
  async openAddDialog() {
    await this.page.locator('.top-bar-actions .btn-primary').click();
    await this.overlay.waitFor();
    await this.page.waitForFunction(() => document.activeElement?.id === 'add-name');
  }

  async fillAddDialog({ name = '', rustdeskId = '', password = '', autoConnect = true }) {
    await this.page.fill('#add-name', name);
    await this.page.fill('#add-rustdesk-id', rustdeskId);
    await this.page.fill('#add-password', password);
    await this.page.setChecked('#add-auto-connect', autoConnect);
  }

  async submitAddDialog() {
    await this.page.click('#add-submit');
  }

  async addPc(fields) {
    await this.openAddDialog();
    await this.fillAddDialog(fields);
    await this.submitAddDialog();
    await this.overlay.waitFor({ state: 'detached' });
  }

  async select(name) {
    await this.item(name).click();
  }

  async search(text) {
    await this.searchBox.fill(text);
  }

  async clickDetailButton(label) {
    await this.page.locator('.detail-actions button', { hasText: label }).click();
  }

  async connectSelected() {
    await this.page.locator('.detail-actions .btn-connect').click();
    await this.page.locator('.detail-actions .btn-disconnect').waitFor();
  }

  async disconnectSelected() {
    await this.page.locator('.detail-actions .btn-disconnect').click();
    await this.page.locator('.detail-actions .btn-connect').waitFor();
  }

  async clickToolbar(label) {
    await this.page.locator('.sidebar-toolbar button', { hasText: label }).click();
  }

  // The button whose whole label is `label`: 가져오기 is not RustDesk에서 가져오기.
  async clickTopBar(label) {
    await this.page.locator('.top-bar-actions').getByRole('button', { name: label, exact: true }).click();
  }

  // The next confirmation is answered with `accept`.
  answerNextDialog(accept) {
    this.dialogAnswers.push(accept);
  }

  // The `count`-th alert or confirmation that the page has shown.
  async waitForDialog(count, timeout = 5000) {
    const deadline = Date.now() + timeout;
    while (this.dialogs.length < count) {
      if (Date.now() > deadline) {
        throw new Error(`no dialog number ${count}; seen ${JSON.stringify(this.dialogs)}`);
      }
      await new Promise((done) => setTimeout(done, 20));
    }
    return this.dialogs[count - 1];
  }

  // The sign-in screen is "login", the registration screen "reg": the prefix of their ids.
  signInField(screen, field) {
    return this.page.locator(`#${screen}-${field}`);
  }

  signInError(screen) {
    return this.signInField(screen, 'error');
  }

  // A screen is ready once the page has moved the focus to its name field, 50 ms after
  // drawing it; typing before then can land in the wrong field. Under a paused clock that never
  // happens, so `focused` false waits only for the screen.
  async waitForSignInScreen(screen, { focused = true } = {}) {
    await this.signInField(screen, 'username').waitFor();
    if (focused) {
      await this.page.waitForFunction((id) => document.activeElement?.id === id, `${screen}-username`);
    }
  }

  // Draws `screen` afresh, its fields empty and its error line hidden, by way of the links;
  // `current` is the screen shown now.
  async drawSignInScreen(current, screen) {
    const other = current === 'login' ? 'reg' : 'login';
    await this.followSignInLink(current);
    await this.waitForSignInScreen(other);
    if (other !== screen) {
      await this.followSignInLink(other);
      await this.waitForSignInScreen(screen);
    }
  }

  async fillSignIn(screen, username, password) {
    await this.signInField(screen, 'username').fill(username);
    await this.signInField(screen, 'password').fill(password);
  }

  async submitSignIn(screen) {
    await this.page.click(screen === 'login' ? '#login-btn' : '#reg-btn');
  }

  async followSignInLink(screen) {
    await this.page.click(screen === 'login' ? '#register-link' : '#login-link');
  }

  // The error line's text once it has turned visible.
  async signInErrorText(screen) {
    const line = this.signInError(screen);
    await line.waitFor({ state: 'visible' });
    return line.innerText();
  }

  get signedInName() {
    return this.page.locator('.top-bar-actions span');
  }

  async signOut() {
    await this.clickTopBar('로그아웃');
    await this.waitForSignInScreen('login', { focused: false });
  }

  // From now on counts, in the page, the answers that its commands get before the page goes on
  // with them; `answersTo` reads the count. Works under a paused clock.
  async countAnswers() {
    await this.page.evaluate(() => {
      const invoke = window.__HALVORIN__.invoke;
      window.__answers = {};
      window.__HALVORIN__.invoke = (command, ...rest) =>
        invoke(command, ...rest).finally(() => {
          window.__answers[command] = (window.__answers[command] ?? 0) + 1;
        });
    });
  }

  async answersTo(command) {
    return this.page.evaluate((name) => window.__answers[name] ?? 0, command);
  }

  // Waits until `command` has had `count` answers and the page has gone on with the last one.
  async waitForAnswers(command, count) {
    const deadline = Date.now() + 10000;
    while ((await this.answersTo(command)) < count) {
      if (Date.now() > deadline) {
        throw new Error(`timed out waiting for answer ${count} to ${command}`);
      }
      await new Promise((done) => setTimeout(done, 20));
    }
    await this.flush();
  }

  // The scroll offsets of the list and of the detail panel.
  async scrollTops() {
    return this.page.evaluate(() => ({
      list: document.querySelector('.pc-list').scrollTop,
      detail: document.querySelector('.detail-panel').scrollTop,
    }));
  }

  async scrollTo({ list, detail }) {
    await this.page.evaluate(
      (offsets) => {
        document.querySelector('.pc-list').scrollTop = offsets.list;
        document.querySelector('.detail-panel').scrollTop = offsets.detail;
      },
      { list, detail },
    );
  }

  // Scrolls the PC list to `top` (null: where it is) and describes it as the next frame paints
  // it, once the page has seen the scroll: its scroll offset, view and scroll height, whether
  // it holds spacers, its rows in order with their names, tops in the list's content and
  // heights, the active ones, and the rows under the first and last pixel line of its view.
  async listAfterScroll(top = null) {
    return this.page.evaluate(
      (top) =>
        new Promise((done) => {
          const list = document.querySelector('.pc-list');
          if (top !== null) {
            list.scrollTop = top;
          }
          requestAnimationFrame(() => {
            const view = list.getBoundingClientRect();
            const contentTop = view.top - list.scrollTop;
            const rows = [...list.querySelectorAll(':scope > .pc-item')].map((row) => {
              const box = row.getBoundingClientRect();
              return {
                name: row.querySelector('.pc-name').textContent,
                top: box.top - contentTop,
                height: box.height,
                active: row.classList.contains('active'),
              };
            });
            const nameAt = (y) => {
              const row = document.elementFromPoint(view.left + 40, y)?.closest('.pc-item');
              return row ? row.querySelector('.pc-name').textContent : null;
            };
            done({
              scrollTop: list.scrollTop,
              viewHeight: view.height,
              scrollHeight: list.scrollHeight,
              padding: parseFloat(getComputedStyle(list).paddingTop),
              spacers: list.querySelectorAll(':scope > .pc-list-spacer').length,
              rows,
              atTop: nameAt(view.top + 1),
              // A point is a whole pixel: the list's edge may lie between two.
              atBottom: nameAt(Math.floor(view.bottom) - 1),
              bottomProbe: Math.floor(view.bottom) - 1 - contentTop,
            });
          });
        }),
      top,
    );
  }

  // Selects the text of the first element that `selector` finds, as a drag across it would.
  async selectText(selector) {
    await this.page.locator(selector).first().evaluate((element) => {
      const range = document.createRange();
      range.selectNodeContents(element);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
    });
  }

  // The selected text, and whether the nodes it starts and ends in are still on the page.
  async selection() {
    return this.page.evaluate(() => {
      const selection = getSelection();
      return {
        text: selection.toString(),
        onPage: selection.rangeCount > 0 && selection.anchorNode.isConnected && selection.focusNode.isConnected,
      };
    });
  }

  // The focused element as "tag#id.class text", enough to tell the page's controls apart.
  async focused() {
    return this.page.evaluate(() => {
      const element = document.activeElement;
      const id = element.id ? `#${element.id}` : '';
      const classes = [...element.classList].map((name) => `.${name}`).join('');
      return `${element.tagName.toLowerCase()}${id}${classes} ${element.textContent}`.trim();
    });
  }

  // The lines that the first element `selector` finds is laid out in, as their texts.
  async lines(selector) {
    return this.page.locator(selector).first().evaluate((element) => {
      const lines = [];
      let top = null;
      const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
        for (let index = 0; index < node.data.length; index += 1) {
          const range = document.createRange();
          range.setStart(node, index);
          range.setEnd(node, index + 1);
          const box = [...range.getClientRects()].find((rect) => rect.width > 0);
          if (box && (top === null || box.top > top + box.height / 2)) {
            lines.push('');
            top = box.top;
          }
          if (lines.length > 0) {
            lines[lines.length - 1] += node.data[index];
          }
        }
      }
      return lines;
    });
  }

  // A redraw keeps the elements whose look it changes, so their colours fade over as the
  // style sheet's transitions say; this waits for the running ones to end.
  async transitionsDone() {
    await this.page.evaluate(() =>
      Promise.all(
        document
          .getAnimations()
          .filter((animation) => animation instanceof CSSTransition)
          .map((animation) => animation.finished.catch(() => {})),
      ),
    );
  }

  async computed(selector, property) {
    return this.page.locator(selector).first().evaluate((element, name) => getComputedStyle(element)[name], property);
  }
}
