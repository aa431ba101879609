// The settings dialog as the tests see it. Every selector of the dialog lives here.
export class SettingsDialog {
  constructor(page) {
    this.page = page;
  }

  get gear() {
    return this.page.locator('.sidebar-header button[title="설정"]');
  }

  get overlay() {
    return this.page.locator('.modal-overlay', { has: this.page.locator('#settings-title') });
  }

  get path() {
    return this.page.locator('#settings-path');
  }

  get status() {
    return this.page.locator('#settings-status');
  }

  get error() {
    return this.page.locator('#settings-error');
  }

  get chooseButton() {
    return this.page.locator('#settings-choose');
  }

  get newWindowBox() {
    return this.page.locator('#settings-new-window');
  }

  get closeButton() {
    return this.page.locator('#settings-close');
  }

  // Opens the dialog from the gear and waits until it shows the path in use.
  async open() {
    await this.gear.click();
    await this.overlay.waitFor();
    await this.page.waitForFunction(() => document.getElementById('settings-status')?.textContent !== '');
    await this.page.waitForFunction(() => document.activeElement?.id === 'settings-choose');
  }

  // { path, found, statusText, error }: error null while its line is hidden.
  async shown() {
    const error = (await this.error.isVisible()) ? await this.error.textContent() : null;
    return {
      path: await this.path.textContent(),
      found: (await this.status.getAttribute('class')).split(' ').includes('found'),
      statusText: (await this.status.textContent()).trim(),
      error,
    };
  }

  // The account's part.
  get accountName() {
    return this.page.locator('#account-panel .account-name');
  }

  accountButton(label) {
    return this.page.locator('#account-panel .account-actions button', { hasText: label });
  }

  accountField(id) {
    return this.page.locator(`#account-${id}`);
  }

  get accountForm() {
    return this.page.locator('#account-form');
  }

  // The form's error line once it shows.
  async accountFormError() {
    const line = this.page.locator('#account-form-error');
    await line.waitFor({ state: 'visible' });
    return line.textContent();
  }

  get accountMessage() {
    return this.page.locator('#account-message');
  }

  async accountMessageText() {
    await this.accountMessage.waitFor({ state: 'visible' });
    return this.accountMessage.textContent();
  }

  // Fills the fields named by their ids without "account-" and submits with the form's button.
  async submitAccountForm(fields, submit) {
    for (const [id, text] of Object.entries(fields)) {
      await this.accountField(id).fill(text);
    }
    await this.accountField(submit).click();
  }

  // The QR code's markup, the key as shown and the recovery codes of the two-step forms.
  async twoStepQrMarkup() {
    return this.page.locator('#account-form .account-qr').innerHTML();
  }

  async twoStepSecret() {
    return (await this.accountField('two-step-secret').textContent()).replaceAll(' ', '');
  }

  async recoveryCodes() {
    return this.page.locator('#account-recovery-codes li').allTextContents();
  }

  async waitUntilClosed() {
    await this.overlay.waitFor({ state: 'detached' });
  }
}
