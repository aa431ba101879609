// The redraw of the main screen after an answer to get_online_states that changes half of the
// PCs' states, in headless Chromium with 20,000 records, against a health tick's redraw that
// changes half of the statuses (the same redraw without online states), in the same run; with
// the filter 접속 가능만 off and on. Reports medians and their ratios; asserts nothing.
//   node ui/bench/online-states.mjs [--records 20000] [--runs N]
import { parseArgs } from 'node:util';

import { buildPage, launchBrowser, PAGE_ORIGIN, servePage } from '../tests/support/browser.mjs';
import { benchRecords } from './redraw-measure.mjs';

const { values } = parseArgs({
  options: {
    records: { type: 'string', default: '20000' },
    runs: { type: 'string', default: '100' },
  },
});
const sizes = values.records.split(',').map(Number);
const runs = Number(values.runs);
const USERNAME = 'benchmark';

// Two answers that differ in every other PC, whose online and offline change places; of the
// others, half are online and half unknown in both.
function stateAnswers(records) {
  const answer = (flip) =>
    Object.fromEntries(
      records.map((record, index) => {
        if (index % 2 === 0) {
          return [record.id, index % 4 === 0 ? 'online' : 'unknown'];
        }
        return [record.id, (index % 4 === 1) !== flip ? 'online' : 'offline'];
      }),
    );
  return [answer(false), answer(true)];
}

// Two lists that differ in the status of every other PC.
function statusLists(records) {
  const list = (flip) =>
    records.map((record, index) => ({
      ...record,
      status: index % 2 === 1 && flip ? (record.status === 'Connected' ? 'Disconnected' : 'Connected') : record.status,
    }));
  return [list(false), list(true)];
}

// Runs inside the page, which shows the main screen with the records loaded; it must hold
// everything it uses. Each sample runs from the moment the bridge hands the page its answer to
// the layout after the redraw.
async function measureInPage({ runs, warmup, states, lists }) {
  const app = document.getElementById('app');
  const settle = () => document.body.offsetHeight;
  const nextTask = () => new Promise((done) => setTimeout(done, 0));

  // Only the ticks made here redraw.
  const lastTimer = setTimeout(() => {}, 0);
  for (let timer = 1; timer <= lastTimer; timer += 1) {
    clearInterval(timer);
  }

  const bridge = window.__HALVORIN__;
  const invoke = bridge.invoke;
  let currentStates = states[0];
  let nextStates = null;
  let nextList = null;
  let handedAt = 0;
  bridge.invoke = (command, args, options) => {
    if (command === 'get_online_states') {
      if (nextStates !== null) {
        currentStates = nextStates;
        nextStates = null;
        handedAt = performance.now();
      }
      return Promise.resolve(currentStates);
    }
    if ((command === 'stop_all' || command === 'get_connections') && nextList !== null) {
      const answer = nextList.map((record) => ({ ...record }));
      nextList = null;
      handedAt = performance.now();
      return Promise.resolve(answer);
    }
    return invoke.call(bridge, command, args, options);
  };

  // The redraw's changes reach an observer once the redraw has ended.
  const redrawn = () =>
    new Promise((done) => {
      const observer = new MutationObserver(() => {
        observer.disconnect();
        done();
      });
      observer.observe(app, { subtree: true, childList: true, attributes: true, characterData: true });
    });

  // A shown window asks at once.
  const statesTick = async () => {
    nextStates = currentStates === states[0] ? states[1] : states[0];
    const done = redrawn();
    document.dispatchEvent(new Event('visibilitychange'));
    await done;
    settle();
    return performance.now() - handedAt;
  };

  let currentList = lists[0];
  const statusTick = async () => {
    currentList = currentList === lists[0] ? lists[1] : lists[0];
    nextList = currentList;
    await window.__stopAll();
    settle();
    return performance.now() - handedAt;
  };

  const samples = { states: [], statuses: [], statesFiltered: [] };
  const block = async (name, tick) => {
    for (let run = 0; run < warmup + runs; run += 1) {
      const elapsed = await tick();
      if (run >= warmup) {
        samples[name].push(elapsed);
      }
      await nextTask();
    }
  };
  // The page shows the first answer and list; each tick hands it the other one, so that every
  // tick changes half of the PCs.
  for (let round = 0; round < 2; round += 1) {
    await block('states', statesTick);
    await block('statuses', statusTick);
  }
  window.__toggleOnlineOnly();
  settle();
  await nextTask();
  const rowsFiltered = document.querySelectorAll('.pc-item').length;
  for (let round = 0; round < 2; round += 1) {
    await block('statesFiltered', statesTick);
  }
  window.__toggleOnlineOnly();
  bridge.invoke = invoke;

  const loopStart = performance.now();
  let sum = 0;
  for (let step = 0; step < 1e7; step += 1) {
    sum += step % 7;
  }
  const calibration = performance.now() - loopStart + (sum < 0 ? 1 : 0);
  return { samples, calibration, rowsDrawn: document.querySelectorAll('.pc-item').length, rowsFiltered };
}

function percentile(samples, p) {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

function report(count, { samples, calibration, rowsDrawn, rowsFiltered }) {
  const ms = (value) => `${value.toFixed(2)} ms`.padStart(10);
  const line = (what, values) =>
    `  ${what.padEnd(44)} median ${ms(percentile(values, 50))}   p95 ${ms(percentile(values, 95))}   (${values.length} runs)`;
  const median = (name) => percentile(samples[name], 50);
  console.log(`Chromium: ${count} records, ${rowsDrawn} rows in the document (${rowsFiltered} with the filter on)`);
  console.log(line('online states, half changed', samples.states));
  console.log(line('  the same with the filter 접속 가능만 on', samples.statesFiltered));
  console.log(line('health tick, half the statuses changed', samples.statuses));
  console.log(
    `  ratios to the health tick: online states ${(median('states') / median('statuses')).toFixed(3)},` +
      ` with the filter ${(median('statesFiltered') / median('statuses')).toFixed(3)}`,
  );
  console.log(`  machine check: a 10,000,000-step loop took ${calibration.toFixed(1)} ms in the page`);
}

async function benchOne(browser, count) {
  const records = benchRecords(count);
  const states = stateAnswers(records);
  const lists = statusLists(records);
  const page = await browser.context.newPage();
  try {
    // Signed in to an account service that nobody answers for: the session's exchanges fail
    // quietly and the main screen stays.
    await page.addInitScript(
      ({ username, list, initial }) => {
        localStorage.setItem('halvorin_token', 'benchmark');
        localStorage.setItem('halvorin_username', username);
        window.__HALVORIN__ = {
          invoke: (command) => {
            if (command === 'get_connections') {
              return Promise.resolve(structuredClone(list));
            }
            if (command === 'get_online_states') {
              window.__onlineAsked = true;
              return Promise.resolve(initial);
            }
            return Promise.reject(`unexpected ${command}`);
          },
        };
      },
      { username: USERNAME, list: lists[0], initial: states[0] },
    );
    await page.goto(`${PAGE_ORIGIN}/index.html`);
    // The session start has ended once it asks which PCs answer.
    await page.waitForFunction(() => window.__onlineAsked === true, null, { timeout: 120000 });
    await page.evaluate((id) => window.__select(id), records[0].id);
    const result = await page.evaluate(measureInPage, { runs, warmup: 10, states, lists });
    report(count, result);
  } finally {
    await page.close();
  }
}

const browser = await launchBrowser();
try {
  await servePage(browser.context, await buildPage(['--api-base', 'http://127.0.0.1:9/api']));
  for (const count of sizes) {
    await benchOne(browser, count);
  }
} finally {
  await browser.close();
}
