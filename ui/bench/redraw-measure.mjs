// What both redraw benchmarks share: the records, the full screen's markup drawn by the page's
// own views, the measurement that runs inside the page (Chromium or the real window) and the
// summary of its samples.
import { state } from '../src/state.js';
import { mainScreenMarkup } from '../src/views/main-screen.js';
import { setRowWindow } from '../src/views/pc-list-window.js';

const STATUSES = ['Connected', 'Disconnected', 'Disconnected', { Error: 'RustDesk를 찾을 수 없습니다' }];

// Fifty tags, as a fleet grouped by branch and role has them; most PCs carry two, one in ten none.
export const BENCH_TAGS = Array.from({ length: 50 }, (_, index) => (index < 30 ? `지점 ${index + 1}` : `role-${index - 29}`));

function benchTags(index) {
  if (index % 10 === 0) {
    return {};
  }
  const branch = BENCH_TAGS[index % 30];
  const role = BENCH_TAGS[30 + (index % 20)];
  return { tags: index % 3 === 0 ? [branch] : [branch, role] };
}

export function benchRecords(count, makeId = () => crypto.randomUUID()) {
  return Array.from({ length: count }, (_, index) => ({
    id: makeId(index),
    name: `${index % 2 ? '사무실' : 'Office'} PC ${index}`,
    rustdesk_id: `${100 + (index % 900)} ${String(index).padStart(3, '0')} 789`,
    password: index % 3 ? 'secret' : null,
    auto_connect: index % 2 === 0,
    status: STATUSES[index % STATUSES.length],
    reconnect_attempts: 0,
    // Times spread over a month, so that the rows tell different relative times.
    last_connected: index % 5 ? `2024-05-${String(1 + (index % 28)).padStart(2, '0')} ${String(index % 24).padStart(2, '0')}:30:00` : null,
    ...benchTags(index),
  }));
}

// The same list after a health tick that changed every status.
export function withStatusesMoved(records, step) {
  return records.map((record, index) => ({ ...record, status: STATUSES[(index + step) % STATUSES.length] }));
}

// The sort that the benchmarks measure under, as the operator picks it from the sort menu:
// the name order, whose Korean collation is the costliest to keep.
export const BENCH_SORT = 'name';

// Picks `order` in the page's sort menu; runs inside the page.
export function chooseSortInPage(order) {
  const menu = document.getElementById('sort-order');
  menu.value = order;
  menu.dispatchEvent(new Event('change', { bubbles: true }));
  return menu.value;
}

// The main screen with every row in the document: what each redraw assigned before the list
// was drawn a window at a time.
export function fullScreenMarkup(records, { selectedId, searchQuery = '', authUsername }) {
  Object.assign(state, { connections: records, selectedId, searchQuery, authUsername });
  setRowWindow({ first: 0, end: Infinity });
  return mainScreenMarkup().replaceAll('<div class="pc-list-spacer" style="height: 0px"></div>', '');
}

// The style rule that kept rows out of view from being laid out, in place while the whole list
// was drawn; the reference is timed under it, as the page was then.
export const OLD_ROW_RULE = '.pc-item { content-visibility: auto; contain-intrinsic-size: auto 56px; }';

// Runs inside the page, which shows the main screen with the records loaded and the first one
// selected; it must hold everything it uses. Times, each up to the layout that follows:
//   keystroke   a search keystroke's redraw ("pc" and "p" in turn, both matching every record);
//   tick        a health tick's redraw, from the moment the refreshed list is handed to the
//               screen: stop all's refresh after statuses changed, either
//                 { kind: 'answer', lists }  its answer replaced by the next of `lists` (a
//                                            bridge of the benchmark's own), or
//                 { kind: 'start', ids }     the back end's, after these PCs were started and
//                                            the page shown them connected (the window's own
//                                            bridge, which cannot be replaced);
//   scroll      a jump of 60 rows, which draws a new window of rows;
//   tag click   a click on the tag panel's first tag, which narrows the list to its PCs, and
//               a second one, which shows them all again (both counted);
//   reference   the same screens assigned whole, all rows, under the old row rule.
// `markups` holds the full markup for each query and for each tick's list, or is null to
// leave the reference out.
export async function measureInPage({ runs, referenceRuns, warmup, queries, tick: tickSource, markups, oldRowRule }) {
  const app = document.getElementById('app');
  const setter = Object.getOwnPropertyDescriptor(Element.prototype, 'innerHTML').set;
  const settle = () => document.body.offsetHeight;
  const nextFrame = () => new Promise((done) => setTimeout(done, 0));

  // The session's health timer stays out of the way: only the ticks made here redraw.
  const lastTimer = setTimeout(() => {}, 0);
  for (let timer = 1; timer <= lastTimer; timer += 1) {
    clearInterval(timer);
  }

  // A redraw starts by looking up the mount element.
  const getElementById = document.getElementById;
  let awaitingRedraw = false;
  let redrawStartedAt = 0;
  document.getElementById = function (id) {
    if (awaitingRedraw && id === 'app') {
      awaitingRedraw = false;
      redrawStartedAt = performance.now();
    }
    return getElementById.call(this, id);
  };

  const bridge = window.__HALVORIN__;
  const invoke = bridge.invoke;
  let nextAnswer = null;
  if (tickSource.kind === 'answer') {
    bridge.invoke = (command, args, options) => {
      if ((command === 'stop_all' || command === 'get_connections') && nextAnswer !== null) {
        const answer = nextAnswer.map((record) => ({ ...record }));
        nextAnswer = null;
        return Promise.resolve(answer);
      }
      return invoke.call(bridge, command, args, options);
    };
  }

  const tick = async (which) => {
    if (tickSource.kind === 'answer') {
      nextAnswer = tickSource.lists[which];
    } else {
      const { ids } = tickSource;
      for (const id of ids.slice(0, -1)) {
        await invoke.call(bridge, 'start_connection', { id });
      }
      await window.__start(ids[ids.length - 1]);
      settle();
      await nextFrame();
    }
    awaitingRedraw = true;
    await window.__stopAll();
    settle();
    return performance.now() - redrawStartedAt;
  };

  const keystroke = (query) => {
    const box = document.getElementById('search-input');
    box.focus();
    box.value = query;
    const start = performance.now();
    box.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: query.at(-1) }));
    settle();
    return performance.now() - start;
  };

  // A jump of 60 rows, as a drag of the scroll bar makes, draws a whole new window. Scroll
  // events come with the next frame; the page's listener sees a dispatched one at once. A
  // search shows the top of its answer, so a jump from the top goes down.
  const list = () => document.querySelector('.pc-list');
  list().scrollTop = list().scrollHeight / 2;
  settle();
  let down = true;
  const scroll = () => {
    const list = document.querySelector('.pc-list');
    const jump = 60 * list.querySelector('.pc-item').getBoundingClientRect().height;
    if (list.scrollTop < jump) {
      down = true;
    } else if (list.scrollTop + jump > list.scrollHeight - list.clientHeight) {
      down = false;
    }
    list.scrollTop += down ? jump : -jump;
    down = !down;
    settle();
    const start = performance.now();
    list.dispatchEvent(new Event('scroll'));
    settle();
    return performance.now() - start;
  };

  // The screen it replaced goes back afterwards, outside the timing, with the style as it was.
  const oldStyle = document.createElement('style');
  oldStyle.textContent = oldRowRule;
  const assign = (markup) => {
    const screen = Array.from(app.childNodes);
    const scrollTop = list().scrollTop;
    document.head.append(oldStyle);
    settle();
    const start = performance.now();
    setter.call(app, markup);
    settle();
    const elapsed = performance.now() - start;
    app.replaceChildren(...screen);
    oldStyle.remove();
    list().scrollTop = scrollTop;
    settle();
    return elapsed;
  };

  const tagClick = () => {
    const button = document.querySelector('.tag-panel .tag-filter');
    // A page from before the panel: nothing to time.
    if (button === null) {
      return null;
    }
    const start = performance.now();
    button.click();
    settle();
    return performance.now() - start;
  };

  const samples = { keystroke: [], tick: [], scroll: [], tagClick: [], keystrokeReference: [], tickReference: [] };
  const referenceEvery = Math.max(1, Math.round(runs / referenceRuns));
  for (let run = 0; run < warmup + runs; run += 1) {
    const counted = run >= warmup;
    const which = run % 2;
    const note = (name, value) => counted && value !== null && samples[name].push(value);
    note('keystroke', keystroke(queries[which]));
    await nextFrame();
    note('tick', await tick(which));
    await nextFrame();
    note('scroll', scroll());
    await nextFrame();
    note('tagClick', tagClick());
    await nextFrame();
    note('tagClick', tagClick());
    await nextFrame();
    if (markups !== null && (run < warmup ? run < 2 : (run - warmup) % referenceEvery === 0)) {
      note('keystrokeReference', assign(markups.queries[which]));
      await nextFrame();
      note('tickReference', assign(markups.ticks[which]));
      await nextFrame();
    }
  }
  if (tickSource.kind === 'answer') {
    bridge.invoke = invoke;
  }
  document.getElementById = getElementById;

  // A fixed piece of work, so that absolute times from a busy machine can be judged.
  const loopStart = performance.now();
  let sum = 0;
  for (let step = 0; step < 1e7; step += 1) {
    sum += step % 7;
  }
  const calibration = performance.now() - loopStart + (sum < 0 ? 1 : 0);
  return { samples, calibration, rowsDrawn: document.querySelectorAll('.pc-item').length };
}

// Runs inside the page after measureInPage: times the redraws that new online states bring,
// from the redraw's start to the layout after it, as the page's own query finds them. The back
// end asks its server every few seconds, and the stand-in server changes every state that it
// answers each time; the page is told every second that the window was shown again, which
// makes it ask at once. Gives up to `runs` samples after `warmup`, within `limitMs`.
export async function measureOnlineInPage({ runs, warmup, limitMs }) {
  const settle = () => document.body.offsetHeight;
  const getElementById = document.getElementById;
  const samples = [];
  let redraws = 0;
  let timing = false;
  document.getElementById = function (id) {
    if (id === 'app' && !timing) {
      timing = true;
      const start = performance.now();
      // The redraw runs to its end before the microtasks that it queued.
      queueMicrotask(() => {
        settle();
        redraws += 1;
        if (redraws > warmup) {
          samples.push(performance.now() - start);
        }
        timing = false;
      });
    }
    return getElementById.call(this, id);
  };
  const started = performance.now();
  try {
    while (samples.length < runs && performance.now() - started < limitMs) {
      document.dispatchEvent(new Event('visibilitychange'));
      await new Promise((done) => setTimeout(done, 1000));
    }
  } finally {
    document.getElementById = getElementById;
  }
  return samples;
}

function percentile(samples, p) {
  if (samples.length === 0) {
    return NaN;
  }
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

export function report(label, count, result) {
  const ms = (value) => `${value.toFixed(2)} ms`.padStart(10);
  const line = (what, samples) =>
    samples.length === 0
      ? `  ${what.padEnd(34)} not measured`
      : `  ${what.padEnd(34)} median ${ms(percentile(samples, 50))}   p95 ${ms(percentile(samples, 95))}` +
        `   (${samples.length} runs)`;
  const { samples } = result;
  const median = (name) => percentile(samples[name], 50);
  console.log(`${label}: ${count} records, ${result.rowsDrawn} rows in the document`);
  console.log(line('keystroke redraw', samples.keystroke));
  console.log(line('  full render (all rows assigned)', samples.keystrokeReference));
  console.log(line('health tick redraw', samples.tick));
  console.log(line('  full render (all rows assigned)', samples.tickReference));
  console.log(line('scroll moving the window', samples.scroll));
  console.log(line('tag click (on, then off)', samples.tagClick));
  if (samples.online !== undefined) {
    console.log(line('online-state update redraw', samples.online));
  }
  if (samples.keystrokeReference.length > 0) {
    console.log(
      `  ratios to the full render: keystroke ${(median('keystroke') / median('keystrokeReference')).toFixed(3)},` +
        ` tick ${(median('tick') / median('tickReference')).toFixed(3)}`,
    );
  }
  console.log(`  machine check: a 10,000,000-step loop took ${result.calibration.toFixed(1)} ms in the page`);
  const measured = ['keystroke', 'tick', 'tagClick', 'online'].filter((name) => samples[name]?.length > 0);
  // A frame at 20,000 PCs, with two at most for the slowest twentieth; half a frame at 2,000.
  const [bound, p95Bound] = count <= 2000 ? [8, 16] : [16, 33];
  const met = measured.every((name) => median(name) < bound && percentile(samples[name], 95) < p95Bound);
  console.log(
    `  target (medians under ${bound} ms, p95 under ${p95Bound} ms: ${measured.join(', ')}): ${met ? 'met' : 'MISSED'}`,
  );
  if (result.bulkTag !== undefined) {
    const { selectAll, total } = result.bulkTag;
    console.log(
      `  select all (Ctrl+A), then 태그 추가 to every PC: ${total.toFixed(1)} ms in all, Ctrl+A ${selectAll.toFixed(1)} ms` +
        ` (target under 1000 ms: ${total < 1000 ? 'met' : 'MISSED'})`,
    );
  }
}

// Runs inside the page after measureInPage: Ctrl+A in the list, then 태그 추가 with `tag` for
// every PC, timed from the key to the redraw of the list with the tag on every row, through
// the back end's add_tags and the refresh. Gives { selectAll, total } in ms.
export async function measureBulkTagInPage({ tag }) {
  const settle = () => document.body.offsetHeight;
  const nextTask = () => new Promise((done) => setTimeout(done, 0));
  const list = document.querySelector('.pc-list');
  list.focus();
  const start = performance.now();
  list.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', ctrlKey: true, bubbles: true, cancelable: true }));
  settle();
  const selectAll = performance.now() - start;
  document.querySelector('.bulk-card .detail-actions button:nth-child(3)').click();
  const box = document.getElementById('bulk-tags');
  box.value = tag;
  document.getElementById('bulk-tag-submit').click();
  const tagged = () =>
    document.querySelector('.modal-overlay') === null &&
    [...document.querySelectorAll('.pc-list .pc-item')].every((row) => row.textContent.includes(tag));
  while (!tagged()) {
    if (performance.now() - start > 30000) {
      throw new Error('the tags never showed on every row');
    }
    await nextTask();
  }
  settle();
  return { selectAll, total: performance.now() - start };
}
