// The few WebDriver commands the end-to-end tests use, over plain fetch.
export const elementKey = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {
  constructor(method, path, value) {
    super(`${method} ${path}: ${value.error}: ${value.message}`);
    this.code = value.error;
  }
}

async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const { value } = await response.json();
  if (!response.ok) {
    throw new WebDriverError(method, path, value);
  }
  return value;
}

export class Session {
  static async start(driverUrl, capabilities) {
    const value = await request(driverUrl, 'POST', '/session', {
      capabilities: { alwaysMatch: capabilities },
    });
    return new Session(driverUrl, value.sessionId);
  }

  constructor(driverUrl, id) {
    this.base = `${driverUrl}/session/${id}`;
  }

  call(method, path, body) {
    return request(this.base, method, path, body);
  }

  title() {
    return this.call('GET', '/title');
  }

  url() {
    return this.call('GET', '/url');
  }

  windowRect() {
    return this.call('GET', '/window/rect');
  }

  setWindowRect(rect) {
    return this.call('POST', '/window/rect', rect);
  }

  execute(script, ...args) {
    return this.call('POST', '/execute/sync', { script, args });
  }

  // `script` ends by calling its last argument with the result.
  executeAsync(script, ...args) {
    return this.call('POST', '/execute/async', { script, args });
  }

  async findElement(css) {
    const value = await this.call('POST', '/element', { using: 'css selector', value: css });
    return value[elementKey];
  }

  async findElements(css) {
    const value = await this.call('POST', '/elements', { using: 'css selector', value: css });
    return value.map((found) => found[elementKey]);
  }

  click(element) {
    return this.call('POST', `/element/${element}/click`, {});
  }

  // Types into a field; on a file input, `text` is the path of the file to choose.
  sendKeys(element, text) {
    return this.call('POST', `/element/${element}/value`, { text });
  }

  text(element) {
    return this.call('GET', `/element/${element}/text`);
  }

  alertText() {
    return this.call('GET', '/alert/text');
  }

  acceptAlert() {
    return this.call('POST', '/alert/accept', {});
  }

  // PNG bytes of the window's page.
  async screenshot() {
    return Buffer.from(await this.call('GET', '/screenshot'), 'base64');
  }

  closeWindow() {
    return this.call('DELETE', '/window');
  }

  async end() {
    try {
      await request(this.base, 'DELETE', '');
    } catch {
      // The program may be gone already, and the session with it.
    }
  }
}
