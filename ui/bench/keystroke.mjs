// One keystroke's rebuild of the main screen with 2,000 records in headless Chromium,
// against assigning the identical markup string to the mount element in the same run.
//   node ui/bench/keystroke.mjs [--records N] [--runs N]
import { parseArgs } from 'node:util';

import { buildPage, installBridge, launchBrowser, PAGE_ORIGIN, servePage } from '../tests/support/browser.mjs';
import { record } from '../tests/support/records.mjs';

const { values } = parseArgs({
  options: { records: { type: 'string', default: '2000' }, runs: { type: 'string', default: '100' } },
});
const recordCount = Number(values.records);
const runs = Number(values.runs);

const STATUSES = ['Connected', 'Disconnected', 'Disconnected', { Error: 'RustDesk를 찾을 수 없습니다' }];
const records = Array.from({ length: recordCount }, (_, index) =>
  record({
    id: crypto.randomUUID(),
    name: `${index % 2 ? '사무실' : 'Office'} PC ${index}`,
    rustdesk_id: `${100 + (index % 900)} ${String(index).padStart(3, '0')} 789`,
    password: index % 3 ? 'secret' : null,
    status: STATUSES[index % STATUSES.length],
    last_connected: index % 5 ? '2024-05-01 09:30:00' : null,
  }),
);

const browser = await launchBrowser();
try {
  // Signed in to an account service that nobody answers for: the session's exchanges fail
  // quietly and the main screen stays.
  await servePage(browser.context, await buildPage(['--api-base', 'http://127.0.0.1:9/api']));
  const page = await browser.context.newPage();
  await page.addInitScript(() => {
    localStorage.setItem('halvorin_token', 'benchmark');
    localStorage.setItem('halvorin_username', 'benchmark');
  });
  await installBridge(page, (command) =>
    command === 'get_connections' ? { ok: records } : { error: `unexpected ${command}` },
  );
  await page.goto(`${PAGE_ORIGIN}/index.html`);
  await page.waitForFunction((count) => document.querySelectorAll('.pc-item').length === count, recordCount);
  await page.evaluate((id) => window.__select(id), records[0].id);

  const result = await page.evaluate(async (runs) => {
    const app = document.getElementById('app');
    const setter = Object.getOwnPropertyDescriptor(Element.prototype, 'innerHTML').set;
    // Both queries match every record, so each keystroke rebuilds the full list.
    const queries = ['pc', 'p'];
    const settle = () => document.body.offsetHeight;
    const nextFrame = () => new Promise((done) => setTimeout(done, 0));

    const keystroke = (query) => {
      const box = document.getElementById('search-input');
      box.focus();
      box.value = query;
      const start = performance.now();
      box.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: 'c' }));
      settle();
      return performance.now() - start;
    };

    // The markup each keystroke draws, caught on its way into the mount element or into the
    // template that a redraw morphs the mount element from.
    const markupFor = (query) => {
      let markup = '';
      const catching = {
        configurable: true,
        set(value) {
          markup = value;
          setter.call(this, value);
        },
      };
      Object.defineProperty(app, 'innerHTML', catching);
      Object.defineProperty(HTMLTemplateElement.prototype, 'innerHTML', catching);
      keystroke(query);
      delete app.innerHTML;
      delete HTMLTemplateElement.prototype.innerHTML;
      return markup;
    };
    const markups = queries.map(markupFor);

    // The reference leaves a search box without the page's handlers; the screen it replaced
    // goes back afterwards, outside the timing, so the next keystroke meets a wired box.
    const assign = (markup) => {
      const screen = Array.from(app.childNodes);
      const start = performance.now();
      setter.call(app, markup);
      settle();
      const elapsed = performance.now() - start;
      app.replaceChildren(...screen);
      return elapsed;
    };

    const rebuild = [];
    const reference = [];
    const warmup = 10;
    for (let run = 0; run < runs + warmup; run += 1) {
      const which = run % 2;
      const r = keystroke(queries[which]);
      await nextFrame();
      const a = assign(markups[which]);
      await nextFrame();
      if (run >= warmup) {
        rebuild.push(r);
        reference.push(a);
      }
    }
    // A fixed piece of work, so that absolute times from a busy machine can be judged.
    const loopStart = performance.now();
    let sum = 0;
    for (let step = 0; step < 1e7; step += 1) {
      sum += step % 7;
    }
    const calibration = performance.now() - loopStart + (sum < 0 ? 1 : 0);
    return { rebuild, reference, calibration, markupLength: markups[0].length, items: document.querySelectorAll('.pc-item').length };
  }, runs);

  const percentile = (samples, p) => {
    const sorted = [...samples].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
  };
  const summary = (samples) => ({ median: percentile(samples, 50), p95: percentile(samples, 95) });
  const rebuild = summary(result.rebuild);
  const reference = summary(result.reference);
  const ratio = rebuild.median / reference.median;
  const ms = (value) => `${value.toFixed(2)} ms`;
  console.log(`records: ${recordCount}, runs: ${runs}, markup: ${result.markupLength} characters, items: ${result.items}`);
  console.log(`keystroke rebuild: median ${ms(rebuild.median)}, p95 ${ms(rebuild.p95)}`);
  console.log(`markup assignment: median ${ms(reference.median)}, p95 ${ms(reference.p95)}`);
  console.log(`ratio (median rebuild / median assignment): ${ratio.toFixed(2)}`);
  console.log(`machine check: a 10,000,000-step loop took ${ms(result.calibration)} in the page`);
  console.log(`targets: median under 16 ms ${rebuild.median < 16 ? 'met' : 'MISSED'}, ratio at most 1.3 ${ratio <= 1.3 ? 'met' : 'MISSED'}`);
} finally {
  await browser.close();
}
