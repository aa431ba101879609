// Start-up time to the page's DOMContentLoaded and the summed memory (PSS) of the program and
// its web processes one second later, for halvorin-manager with 1,000 saved PCs and for a bare
// WebKitGTK window showing a page of the same size, run after run in the same session.
//   node bench/window/bench-window.mjs BUILD_DIR [RUNS]    (with DISPLAY set)
import { spawn, spawnSync } from 'node:child_process';
import { mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';

const build = resolve(process.argv[2] ?? 'build/default');
const runs = Number(process.argv[3] ?? 7);
const records = 1000;
const targets = { startup: 1.15, memory: 1.1 };

const program = join(build, 'src', 'halvorin-manager');
const cli = join(build, 'src', 'halvorin-cli');
const bareWindow = join(build, 'bench', 'window', 'halvorin_bare_window');
const probe = join(build, 'bench', 'window', 'libhalvorin_dom_ready_probe.so');
const pageDir = join(build, 'src', 'app', 'page');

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

function saveRecords() {
  const lines = [];
  for (let i = 0; i < records; i += 1) {
    const args = { name: `PC ${i}`, rustdeskId: `${100000000 + i}`, password: `pw${i}`, autoConnect: i % 2 === 0 };
    lines.push(JSON.stringify({ command: 'add_connection', args }));
  }
  const result = spawnSync(cli, ['--stdin'], { input: lines.join('\n') + '\n', env: environment });
  if (result.status !== 0) {
    throw new Error(`halvorin-cli failed: ${result.stderr}`);
  }
}

// The built page with its script and style sheet written into the document.
async function writeBarePage() {
  const html = await readFile(join(pageDir, 'index.html'), 'utf8');
  const script = await readFile(join(pageDir, 'assets', 'index-LCSbiwp1.js'), 'utf8');
  const style = await readFile(join(pageDir, 'assets', 'index-P0FoBa53.css'), 'utf8');
  const page = html
    .replace(/<script[^>]*src="[^"]*"[^>]*><\/script>/, () => `<script type="module">${script}</script>`)
    .replace(/<link rel="stylesheet"[^>]*>/, () => `<style>${style}</style>`);
  const path = join(home, 'bare-page.html');
  await writeFile(path, page);
  return path;
}

async function childrenMap() {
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
  const children = await childrenMap();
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
  const env = { ...environment, LD_PRELOAD: probe, HALVORIN_BENCH_READY_FILE: readyFile };
  const started = performance.timeOrigin + performance.now();
  const child = spawn(command, args, { env, stdio: 'ignore' });
  const exited = new Promise((done) => child.on('exit', done));
  let ready = null;
  for (const deadline = Date.now() + 30000; ready === null && Date.now() < deadline; ) {
    try {
      ready = Number(await readFile(readyFile, 'utf8'));
    } catch {
      await sleep(2);
    }
  }
  if (ready === null) {
    child.kill('SIGKILL');
    throw new Error(`${command} showed no DOMContentLoaded within 30 s`);
  }
  await sleep(1000);
  const pss = await treePssKiB(child.pid);
  child.kill('SIGTERM');
  await exited;
  return { startup: ready - started, pss };
}

try {
  saveRecords();
  const barePage = await writeBarePage();
  const subjects = {
    'halvorin-manager': () => measure(program, []),
    'bare WebKitGTK window': () => measure(bareWindow, [barePage]),
  };
  const results = Object.fromEntries(Object.keys(subjects).map((name) => [name, []]));
  for (let run = 0; run <= runs; run += 1) {
    for (const [name, run_once] of Object.entries(subjects)) {
      const result = await run_once();
      // The first round only warms the disk cache and the web data folders.
      if (run > 0) {
        results[name].push(result);
      }
    }
  }

  console.log(`${records} saved PCs; median of ${runs} runs each, taken in turn`);
  const summary = {};
  for (const [name, list] of Object.entries(results)) {
    summary[name] = { startup: median(list.map((r) => r.startup)), pss: median(list.map((r) => r.pss)) };
    console.log(
      `  ${name.padEnd(24)} start-up to DOMContentLoaded ${summary[name].startup.toFixed(1).padStart(7)} ms` +
        `   PSS one second later ${(summary[name].pss / 1024).toFixed(1).padStart(7)} MiB`,
    );
  }
  const ours = summary['halvorin-manager'];
  const reference = summary['bare WebKitGTK window'];
  const ratios = [
    ['start-up time', ours.startup / reference.startup, targets.startup],
    ['memory (PSS)', ours.pss / reference.pss, targets.memory],
  ];
  console.log('\nratios against the bare window of the same run:');
  let allMet = true;
  for (const [what, ratio, target] of ratios) {
    const met = ratio <= target;
    allMet &&= met;
    console.log(`  ${what.padEnd(16)} ${ratio.toFixed(3)} (target <= ${target.toFixed(2)}) ${met ? 'met' : 'MISSED'}`);
  }
  process.exitCode = allMet ? 0 : 1;
} finally {
  await rm(home, { recursive: true, force: true });
}
