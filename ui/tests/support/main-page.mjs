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
    await this.page.goto(`${PAGE_ORIGIN}/index.html`);
    await this.page.locator('.app-layout').waitFor();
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

  get activeItem() {
    return this.page.locator('.pc-item.active');
  }

  get listMessage() {
    return this.page.locator('.pc-list > div:not(.pc-item)');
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

  async listNames() {
    return this.page.locator('.pc-list .pc-name').allInnerTexts();
  }

  async openAddDialog() {
    await this.page.locator('.top-bar-actions .btn-primary').click();
    await this.overlay.waitFor();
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

  async clickTopBar(label) {
    await this.page.locator('.top-bar-actions button', { hasText: label }).click();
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

  async computed(selector, property) {
    return this.page.locator(selector).first().evaluate((element, name) => getComputedStyle(element)[name], property);
  }
}
