// The real program under WebDriver, in a temporary home with the fake client and a fake
// handler for outside links. scripts/e2e starts the display and the driver.
import { execFile } from 'node:child_process';
import { chmod, mkdir, mkdtemp, readFile, readdir, readlink, realpath, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';

import { Session } from './webdriver.js';

export const build = resolve(process.env.HALVORIN_E2E_BUILD ?? 'build/default');
export const program = join(build, 'src', 'halvorin-manager');
export const fakeClient = join(build, 'tests', 'halvorin_fake_client');
const x11Input = join(build, 'tests', 'halvorin_x11_input');
export const pageDir = join(build, 'page');
export const artifacts = resolve(process.env.HALVORIN_E2E_ARTIFACTS ?? join(build, 'e2e-artifacts'));

const handlerName = 'halvorin-e2e-link-handler.desktop';
const outsideSchemes = ['http', 'https', 'mailto', 'tel'];

// A home folder of its own for one or more runs of the program.
export class Home {
  static async create() {
    const home = new Home(await mkdtemp(join(tmpdir(), 'halvorin-e2e-')));
    await home.prepare();
    return home;
  }

  constructor(root) {
    this.root = root;
    this.config = join(root, '.config');
    this.data = join(root, '.local', 'share');
    this.cache = join(root, '.cache');
    this.connectionsFile = join(this.config, 'Halvorin Manager', 'connections.json');
    this.openedLinks = join(root, 'opened-links.log');
    // No user-dirs.dirs here, so the Downloads folder is the one under the home.
    this.downloads = join(root, 'Downloads');
  }

  // The system's default handler for outside links writes each address it is given to a file.
  async prepare() {
    const applications = join(this.data, 'applications');
    await Promise.all([this.config, this.cache, applications].map((d) => mkdir(d, { recursive: true })));
    const handler = join(this.root, 'link-handler.sh');
    await writeFile(handler, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${this.openedLinks}'\n`);
    await chmod(handler, 0o755);
    const mimeTypes = outsideSchemes.map((scheme) => `x-scheme-handler/${scheme}`);
    await writeFile(
      join(applications, handlerName),
      [
        '[Desktop Entry]',
        'Type=Application',
        'Name=Link handler of the end-to-end tests',
        `Exec=${handler} %u`,
        `MimeType=${mimeTypes.join(';')};`,
        'NoDisplay=true',
        '',
      ].join('\n'),
    );
    await writeFile(
      join(this.config, 'mimeapps.list'),
      ['[Default Applications]', ...mimeTypes.map((type) => `${type}=${handlerName}`), ''].join('\n'),
    );
  }

  environment() {
    return [
      `HOME=${this.root}`,
      `XDG_CONFIG_HOME=${this.config}`,
      `XDG_DATA_HOME=${this.data}`,
      `XDG_CACHE_HOME=${this.cache}`,
      'NO_AT_BRIDGE=1',
      'ASAN_OPTIONS=detect_leaks=0',
    ];
  }

  async links() {
    try {
      return (await readFile(this.openedLinks, 'utf8')).split('\n').filter(Boolean);
    } catch {
      return [];
    }
  }

  // The web engine's helper processes may outlive the program by a moment, still writing.
  remove() {
    return rm(this.root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
}

export async function waitFor(condition, what, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await condition();
    if (value) {
      return value;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}`);
    }
    await new Promise((done) => setTimeout(done, 50));
  }
}

// Starts the program with --automation through the driver and waits for its page; `environment`
// adds NAME=VALUE texts to the home's.
export async function startProgram(home, environment = []) {
  const driver = process.env.HALVORIN_E2E_DRIVER;
  if (!driver) {
    throw new Error('HALVORIN_E2E_DRIVER is not set: run the end-to-end tests through scripts/e2e');
  }
  // The driver starts the binary with its own environment; env puts the home in between.
  const session = await Session.start(driver, {
    'webkitgtk:browserOptions': {
      binary: '/usr/bin/env',
      args: [...home.environment(), ...environment, program, '--automation'],
    },
  });
  await waitFor(
    () => session.execute('return document.readyState === "complete" && !!window.__HALVORIN__'),
    'the page to load',
  );
  session.program = await programIn(home);
  return session;
}

// Closes the window if it is still open, and waits for the program's exit.
export async function stopProgram(session) {
  try {
    await session.closeWindow();
  } catch {
    // Closed already.
  }
  await session.end();
  if (session.program) {
    await waitFor(() => processEnded(session.program), 'the program to exit');
  }
}

// One run of the program in a home of its own, for the tests of a suite:
//   before(async () => ({ home, session } = await openRun()));
//   after(() => closeRun({ home, session }));
export async function openRun(environment = []) {
  const home = await Home.create();
  try {
    return { home, session: await startProgram(home, environment) };
  } catch (error) {
    await home.remove();
    throw error;
  }
}

export async function closeRun({ home, session }) {
  if (session) {
    await stopProgram(session);
  }
  await home?.remove();
}

// Calls a command through the page's bridge: { value } or { rejection, type }.
export function invoke(session, command, args) {
  return session.executeAsync(
    `const [command, args, done] = arguments;
     window.__HALVORIN__.invoke(command, args).then(
       (value) => done({ value }),
       (rejection) => done({ rejection, type: typeof rejection }));`,
    command,
    args,
  );
}

// Presses the window's close button, as a window manager passes it on (the display has none):
// the program may stay open.
export function requestClose(pid) {
  return promisify(execFile)(x11Input, ['close', String(pid)]);
}

// Presses each of `keys` ("F5", "ctrl+r", "x") in the program's window, as the keyboard does:
// the driver's own keys reach the page past the window.
export function pressKeys(pid, keys) {
  return promisify(execFile)(x11Input, ['keys', String(pid), ...keys]);
}

// The right mouse button at `x`, `y` of the program's window.
export function rightClick(pid, x, y) {
  return promisify(execFile)(x11Input, ['right-click', String(pid), String(Math.round(x)), String(Math.round(y))]);
}

// How many windows the program shows; an open menu is one more.
export async function shownWindows(pid) {
  const { stdout } = await promisify(execFile)(x11Input, ['windows', String(pid)]);
  return Number(stdout.trim());
}

// Lets the page paint its latest state.
export function nextFrames(session) {
  return session.executeAsync(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));',
  );
}

// The top-level X windows with this title, as xwininfo reports them.
export async function nativeWindows(title) {
  const { stdout } = await promisify(execFile)('xwininfo', ['-root', '-tree']);
  const windows = [];
  const line = /^\s*0x[0-9a-f]+ "(.*)": \("([^"]*)" "([^"]*)"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/;
  for (const text of stdout.split('\n')) {
    const match = line.exec(text);
    if (match && match[1] === title) {
      const [, , instance, className, width, height, x, y] = match;
      windows.push({ instance, className, width: +width, height: +height, x: +x, y: +y });
    }
  }
  return windows;
}

async function processInfo(pid) {
  try {
    const stat = await readFile(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return { state: fields[0] };
  } catch {
    return null;
  }
}

// Gone, or ended and not yet reaped.
export async function processEnded(pid) {
  const info = await processInfo(pid);
  return info === null || info.state === 'Z';
}

// The process id of the program running in `home`, if one runs.
export async function programIn(home) {
  const executable = await realpath(program);
  for (const entry of await readdir('/proc')) {
    try {
      if (!/^\d+$/.test(entry) || (await readlink(`/proc/${entry}/exe`)) !== executable) {
        continue;
      }
      const environment = (await readFile(`/proc/${entry}/environ`, 'utf8')).split('\0');
      if (environment.includes(`HOME=${home.root}`) && !(await processEnded(Number(entry)))) {
        return Number(entry);
      }
    } catch {
      // Ended while we looked, or not ours to read.
    }
  }
  return null;
}

// Process ids of the running processes of the program file `executable` whose command line
// holds `marker`.
export async function processesWith(executable, marker) {
  const found = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) {
      continue;
    }
    try {
      if ((await readlink(`/proc/${entry}/exe`)) !== executable) {
        continue;
      }
      const words = (await readFile(`/proc/${entry}/cmdline`, 'utf8')).split('\0');
      if (words.includes(marker) && !(await processEnded(Number(entry)))) {
        found.push(Number(entry));
      }
    } catch {
      // Ended while we looked, or not ours to read.
    }
  }
  return found;
}

// Process ids of the running fake clients whose command line holds `marker`.
export async function fakeClientsWith(marker) {
  return processesWith(await realpath(fakeClient), marker);
}

// A function that ends the program's last run in `home`, if any, and starts a new one; every
// run ends with the test `t`.
export function restarterIn(t, home) {
  const runs = [];
  t.after(async () => {
    await Promise.all(runs.map((run) => stopProgram(run)));
    await home.remove();
  });
  return async () => {
    if (runs.length > 0) {
      await stopProgram(runs.at(-1));
    }
    runs.push(await startProgram(home));
    return runs.at(-1);
  };
}
