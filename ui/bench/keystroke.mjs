// A search keystroke's and a health tick's redraw of the main screen in headless Chromium, with
// 2,000 and with 20,000 records, against assigning the whole screen with every row (how each
// redraw drew the list before it was drawn a window at a time), in the same run.
// The list is sorted as --sort says (name by default; added, status, recent), each row tells
// its last connection and most PCs carry some of 50 tags; a click on a tag of the panel is
// timed too, and at the end Ctrl+A and 태그 추가 to every PC.
//   node ui/bench/keystroke.mjs [--records 2000,20000] [--runs N] [--reference-runs N] [--sort ORDER]
import { parseArgs } from 'node:util';

import { buildPage, launchBrowser, PAGE_ORIGIN, servePage } from '../tests/support/browser.mjs';
import {
  BENCH_SORT,
  OLD_ROW_RULE,
  benchRecords,
  chooseSortInPage,
  fullScreenMarkup,
  measureBulkTagInPage,
  measureInPage,
  report,
  withStatusesMoved,
} from './redraw-measure.mjs';

const { values } = parseArgs({
  options: {
    records: { type: 'string', default: '2000,20000' },
    sort: { type: 'string', default: BENCH_SORT },
    runs: { type: 'string', default: '100' },
    'reference-runs': { type: 'string', default: '20' },
  },
});
const sizes = values.records.split(',').map(Number);
const runs = Number(values.runs);
const referenceRuns = Number(values['reference-runs']);
const USERNAME = 'benchmark';
const QUERIES = ['pc', 'p'];

async function benchOne(browser, count) {
  const records = benchRecords(count);
  const ticks = [withStatusesMoved(records, 1), withStatusesMoved(records, 2)];
  const selectedId = records[0].id;
  const markups = {
    queries: QUERIES.map((searchQuery) =>
      fullScreenMarkup(records, { selectedId, searchQuery, authUsername: USERNAME }),
    ),
    ticks: ticks.map((list) => fullScreenMarkup(list, { selectedId, authUsername: USERNAME })),
  };

  const page = await browser.context.newPage();
  try {
    // Signed in to an account service that nobody answers for: the session's exchanges fail
    // quietly and the main screen stays. The bridge answers in the page, as the window's does.
    await page.addInitScript(
      ({ username, list }) => {
        localStorage.setItem('halvorin_token', 'benchmark');
        localStorage.setItem('halvorin_username', username);
        // add_tags as the back end answers it: the records it changed.
        let held = list;
        const addTags = ({ ids, tags }) => {
          const chosen = new Set(ids);
          const changed = [];
          held = held.map((record) => {
            if (!chosen.has(record.id)) {
              return record;
            }
            const had = record.tags ?? [];
            const more = tags.filter((tag) => !had.some((old) => old.toLowerCase() === tag.toLowerCase()));
            if (more.length === 0) {
              return record;
            }
            const next = { ...record, tags: [...had, ...more] };
            changed.push(next);
            return next;
          });
          return changed;
        };
        window.__HALVORIN__ = {
          invoke: (command, args) => {
            if (command === 'get_connections') {
              return Promise.resolve(structuredClone(held));
            }
            if (command === 'add_tags') {
              return Promise.resolve(structuredClone(addTags(args)));
            }
            return Promise.reject(`unexpected ${command}`);
          },
        };
      },
      { username: USERNAME, list: records },
    );
    await page.goto(`${PAGE_ORIGIN}/index.html`);
    await page.waitForFunction(() => document.querySelector('.pc-item') !== null);
    await page.evaluate(chooseSortInPage, values.sort);
    await page.evaluate((id) => window.__select(id), selectedId);
    const result = await page.evaluate(measureInPage, {
      runs,
      referenceRuns,
      warmup: 10,
      queries: QUERIES,
      tick: { kind: 'answer', lists: ticks },
      markups,
      oldRowRule: OLD_ROW_RULE,
    });
    result.bulkTag = await page.evaluate(measureBulkTagInPage, { tag: '일괄' });
    report('Chromium', count, result);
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
