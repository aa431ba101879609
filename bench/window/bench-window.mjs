// Start-up time to the first painted list and the summed memory (PSS) of the program and its
// web processes one second later, for halvorin-manager with 20,000 saved PCs and for a bare
// WebKitGTK window showing the same page, run in turn in the same session; both signed in.
//   node bench/window/bench-window.mjs BUILD_DIR [RUNS] [RECORDS]    (with DISPLAY set)
//
// The bare window gets the page as one file, script and style sheet written in, and a small
// stand-in for the bridge that answers get_connections with the records that halvorin-cli gives
// for the saved list, parsed from their JSON text, so that both draw the same screen and the
// ratios are the cost of our host and back end alone.
import { spawn, spawnSync } from 'node:child_process';
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';

import { benchRecords } from '../../ui/bench/redraw-measure.mjs';

const build = resolve(process.argv[2] ?? 'build/default');
const runs = Number(process.argv[3] ?? 7);
const records = Number(process.argv[4] ?? 20000);
const targets = { startup: 1.2, memory: 1.1 };

const program = join(build, 'src', 'halvorin-manager');
const cli = join(build, 'src', 'halvorin-cli');
const bareWindow = join(build, 'bench', 'window', 'halvorin_bare_window');
const probe = join(build, 'bench', 'window', 'libhalvorin_list_paint_probe.so');
const pageDir = join(build, 'page');
// The account service is nowhere: both pages sign in from what is stored and stay signed in.
const signIn = JSON.stringify({ token: 'bench', username: 'bench' });

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const home = await mkdtemp(join(tmpdir(), 'halvorin-bench-window-'));
const environment = {
  ...process.env,
  HOME: home,
  XDG_CONFIG_HOME: join(home, '.config'),
  XDG_DATA_HOME: join(home, '.local', 'share'),
  XDG_CACHE_HOME: join(home, '.cache'),
  NO_AT_BRIDGE: '1',
};

// Saves the records and returns the list's JSON text as get_connections gives it.
async function saveRecords() {
  const hex = (index) => index.toString(16).padStart(12, '0');
  const saved = benchRecords(records, (index) => `00000000-0000-4000-8000-${hex(index)}`);
  const file = join(home, '.config', 'Halvorin Manager', 'connections.json');
  await mkdir(dirname(file), { recursive: true });
  await writeFile(file, JSON.stringify(saved));
  const result = spawnSync(cli, ['get_connections'], { env: environment, encoding: 'utf8', maxBuffer: 1 << 30 });
  if (result.status !== 0) {
    throw new Error(`halvorin-cli failed: ${result.stderr}`);
  }
  const list = result.stdout.trim();
  if (JSON.parse(list).length !== records) {
    throw new Error('halvorin-cli did not give every record saved');
  }
  return list;
}

async function writeBarePage(listText) {
  const html = await readFile(join(pageDir, 'index.html'), 'utf8');
  const script = await readFile(join(pageDir, 'assets', 'index-LCSbiwp1.js'), 'utf8');
  const style = await readFile(join(pageDir, 'assets', 'index-P0FoBa53.css'), 'utf8');
  // Written into a script element, where only "</script" could end it early.
  const listLiteral = JSON.stringify(listText).replaceAll('</', '<\\/');
  const bridge = `window.__HALVORIN__ = { invoke(command) {
    if (command !== 'get_connections') return Promise.reject('');
    return Promise.resolve(JSON.parse(${listLiteral}));
  } };`;
  const page = html
    .replace(/<script[^>]*src="[^"]*"[^>]*><\/script>/, () =>
      `<script>${bridge}</script><script type="module">${script}</script>`)
    .replace(/<link rel="stylesheet"[^>]*>/, () => `<style>${style}</style>`);
  const path = join(home, 'bare-page.html');
  await writeFile(path, page);
  return path;
}

async function childrenOf() {
  const children = new Map();
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) {
      continue;
    }
    try {
      const stat = await readFile(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
    } catch {
      // Ended while we looked.
    }
  }
  return children;
}

async function treePssKiB(root) {
  const children = await childrenOf();
  let total = 0;
  const pending = [root];
  while (pending.length > 0) {
    const pid = pending.pop();
    pending.push(...(children.get(pid) ?? []));
    try {
      const rollup = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8');
      total += Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // Ended while we looked.
    }
  }
  return total;
}

async function measure(command, args) {
  const readyFile = join(home, 'ready');
  await rm(readyFile, { force: true });
  const env = { ...environment, LD_PRELOAD: probe, HALVORIN_BENCH_READY_FILE: readyFile, HALVORIN_BENCH_SIGN_IN: signIn };
  const started = performance.timeOrigin + performance.now();
  const child = spawn(command, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (chunk) => {
    errors += chunk;
  });
  let ended = false;
  const exited = new Promise((done) => child.on('exit', done)).then(() => {
    ended = true;
  });
  let ready = NaN;
  for (const deadline = Date.now() + 60000; !(ready > 0) && !ended && Date.now() < deadline; ) {
    await sleep(2);
    ready = Number(await readFile(readyFile, 'utf8').catch(() => NaN));
  }
  if (!(ready > 0)) {
    child.kill('SIGKILL');
    throw new Error(`${command} ${ended ? 'ended' : 'painted no list within 60 s'}:\n${errors}`);
  }
  await sleep(1000);
  const pss = await treePssKiB(child.pid);
  child.kill('SIGTERM');
  await exited;
  return { startup: ready - started, pss };
}

try {
  const barePage = await writeBarePage(await saveRecords());
  const subjects = [
    ['halvorin-manager', () => measure(program, [])],
    ['bare WebKitGTK window', () => measure(bareWindow, [barePage])],
  ];
  const results = new Map(subjects.map(([name]) => [name, []]));
  // The first round only warms the disk cache and the web data folders.
  for (let round = 0; round <= runs; round += 1) {
    for (const [name, once] of subjects) {
      const result = await once();
      if (round > 0) {
        results.get(name).push(result);
      }
    }
  }

  console.log(`${records} saved PCs; medians of ${runs} runs each, taken in turn`);
  const summary = new Map();
  for (const [name, list] of results) {
    const startup = median(list.map((r) => r.startup));
    const pss = median(list.map((r) => r.pss));
    summary.set(name, { startup, pss });
    console.log(
      `  ${name.padEnd(22)} start-up to the first painted list ${startup.toFixed(0).padStart(6)} ms` +
        `   PSS one second later ${(pss / 1024).toFixed(1).padStart(6)} MiB`,
    );
  }
  const ours = summary.get('halvorin-manager');
  const reference = summary.get('bare WebKitGTK window');
  const ratios = [
    ['start-up time', ours.startup / reference.startup, targets.startup],
    ['memory (PSS)', ours.pss / reference.pss, targets.memory],
  ];
  console.log('\nratios against the bare window of the same run:');
  let allMet = true;
  for (const [what, ratio, target] of ratios) {
    const met = ratio <= target;
    allMet &&= met;
    console.log(`  ${what.padEnd(14)} ${ratio.toFixed(3)} (target <= ${target.toFixed(2)}) ${met ? 'met' : 'MISSED'}`);
  }
  process.exitCode = allMet ? 0 : 1;
} finally {
  await rm(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
}
