// A list of thousands of PCs: drawn a window of rows at a time, scrolled through without gaps
// or jumps, the selection kept and brought into view; short lists drawn whole as before.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { WINDOW_FROM } from '../src/views/pc-list-window.js';
import { choosersAnswering, fileInHome } from './support/choosers.mjs';
import { usePageHarness } from './support/harness.mjs';
import { record } from './support/records.mjs';

const withPage = usePageHarness();

const STATUSES = ['Connected', 'Disconnected', 'Connecting', { Error: '클라이언트 없음' }];

// PC 0000, PC 0001, …: the number in a row's name is its place in the list.
function manyPcs(count, statusShift = 0) {
  return Array.from({ length: count }, (_, index) => {
    const number = String(index).padStart(4, '0');
    return record({
      id: `pc-${number}`,
      name: `PC ${number}`,
      rustdesk_id: `${number} 000 000`,
      status: STATUSES[(index + statusShift) % STATUSES.length],
    });
  });
}

const placeOf = (name) => Number(name.slice(3));

// The sidebar's counts of a list, as the whole list gives them.
function countsOf(records) {
  const count = (test) => records.filter((entry) => test(entry.status)).length;
  const errors = count((status) => typeof status === 'object');
  return {
    online: count((status) => status === 'Connected'),
    offline: count((status) => status === 'Disconnected'),
    errors: errors === 0 ? null : errors,
  };
}

// A back end that answers get_connections with whatever `list.current` holds then.
function changingList(records) {
  const list = { current: records };
  const answer = (command) =>
    command === 'get_connections' ? { ok: list.current } : command === 'stop_all' ? { ok: null } : { error: command };
  return { list, answer };
}

// The rows drawn are consecutive, each exactly where the whole list would have it, and the
// view's first and last pixel lines show the rows that belong there: nothing blank, nothing
// shifted, and a scroll height of every row. The list holds `count` PCs from PC `base` on.
function assertDrawnInPlace(view, count, what, base = 0) {
  const { rows, padding } = view;
  assert.ok(rows.length > 0, `${what}: rows drawn`);
  const rowHeight = rows[0].height;
  assert.ok(
    Math.abs(view.scrollHeight - (2 * padding + count * rowHeight)) <= 1,
    `${what}: scroll height ${view.scrollHeight} for ${count} rows of ${rowHeight}`,
  );
  const first = placeOf(rows[0].name) - base;
  rows.forEach((row, offset) => {
    assert.equal(placeOf(row.name) - base, first + offset, `${what}: rows in list order`);
    assert.ok(Math.abs(row.top - (padding + (first + offset) * rowHeight)) < 0.5, `${what}: ${row.name} at ${row.top}`);
  });
  const expectedAt = (y) => {
    const place = Math.floor((y - padding) / rowHeight);
    return y < padding || place >= count ? null : `PC ${String(base + place).padStart(4, '0')}`;
  };
  assert.equal(view.atTop, expectedAt(view.scrollTop + 1), `${what}: the row at the top of the view`);
  assert.equal(view.atBottom, expectedAt(view.bottomProbe), `${what}: the row at the bottom`);
}

// Whether the active row is drawn and shows whole in the view.
function activeInView(view) {
  const active = view.rows.filter((row) => row.active);
  if (active.length !== 1) {
    return `${active.length} active rows`;
  }
  const [row] = active;
  const whole = row.top >= view.scrollTop - 0.5 && row.top + row.height <= view.scrollTop + view.viewHeight + 0.5;
  const bottom = view.scrollTop + view.viewHeight;
  return whole ? row.name : `${row.name} at ${row.top}, view from ${view.scrollTop} to ${bottom}`;
}

test('a long list draws the rows near its view; scrolling through it draws the rest in place', async () => {
  const records = manyPcs(2000);
  await withPage(
    async ({ main, page }) => {
      const start = await main.listAfterScroll();
      assert.ok(start.rows.length < 100, `${start.rows.length} rows in the document`);
      assert.equal(start.spacers, 2);
      assertDrawnInPlace(start, records.length, 'at the top');
      assert.deepEqual(await main.counts(), countsOf(records), 'counts of the whole list');

      const end = start.scrollHeight - start.viewHeight;
      for (const top of [300, 1234, 40000, end / 2, end, end - 100, 700, 0]) {
        assertDrawnInPlace(await main.listAfterScroll(top), records.length, `scrolled to ${top}`);
      }

      // The wheel scrolls as the operator does, off the page's own thread.
      const box = await page.locator('.pc-list').boundingBox();
      await page.mouse.move(box.x + 100, box.y + 100);
      for (let step = 0; step < 12; step += 1) {
        await page.mouse.wheel(0, step < 8 ? 450 : -170);
        assertDrawnInPlace(await main.listAfterScroll(), records.length, `wheel step ${step}`);
      }
      assert.ok((await main.listAfterScroll()).scrollTop > 2000, 'the wheel scrolled');

      // Rows of another height (other fonts, a zoom) are measured again when the window
      // changes size, and the row at the top of the view stays there.
      const top = (await main.listAfterScroll(5000)).atTop;
      await page.addStyleTag({ content: '.pc-item { height: 65px; }' });
      await page.setViewportSize({ width: 900, height: 600 });
      const resized = await main.listAfterScroll();
      assert.ok(resized.rows[0].height > start.rows[0].height + 7, 'taller rows');
      assertDrawnInPlace(resized, records.length, 'taller rows');
      assert.equal(resized.atTop, top, 'the same row at the top');
      assertDrawnInPlace(await main.listAfterScroll(0), records.length, 'taller rows at the top');
      assertDrawnInPlace(await main.listAfterScroll(50000), records.length, 'taller rows further on');
    },
    { answer: changingList(records).answer },
  );
});

test('the active row stays marked through scrolling and health ticks, which leave the scroll alone', async () => {
  const { list, answer } = changingList(manyPcs(2000));
  await withPage(
    async ({ main, page }) => {
      await main.select('PC 0003');
      await main.listAfterScroll(60000);
      assert.equal(await main.activeItem.count(), 0, 'scrolled out of the document');

      // A far row clicked is selected where it stands.
      const before = await main.listAfterScroll();
      const far = before.rows.find((row) => row.top >= before.scrollTop + 100).name;
      await main.select(far);
      assert.equal(await main.detailName.innerText(), far);
      const clicked = await main.listAfterScroll();
      assert.equal(activeInView(clicked), far);
      assert.equal(clicked.scrollTop, before.scrollTop, 'a row clicked in view does not move the list');

      // Statuses change and the list does not move; the counts follow the whole list.
      await page.evaluate(() => window.__select('pc-0003'));
      await main.listAfterScroll(90000);
      list.current = manyPcs(2000).map((entry) => ({ ...entry, status: 'Connected' }));
      await page.evaluate(() => window.__stopAll());
      await main.settle();
      const ticked = await main.listAfterScroll();
      assert.equal(ticked.scrollTop, 90000, 'a health tick leaves the scroll alone');
      assertDrawnInPlace(ticked, 2000, 'after the tick');
      const classes = await page
        .locator('.pc-item')
        .evaluateAll((rows) => [...new Set(rows.map((row) => row.className))]);
      assert.deepEqual(classes, ['pc-item connected'], 'every row drawn shows the new status');
      assert.deepEqual(await main.counts(), { online: 2000, offline: 0, errors: null });

      const back = await main.listAfterScroll(0);
      assert.equal(activeInView(back), 'PC 0003', 'marked again once scrolled back');
    },
    { answer },
  );
});

test('a PC selected out of view is brought into view: by an add, an import, a search', async () => {
  const records = manyPcs(2000);
  const chosen = { choose_import_path: [] };
  const awayFrom = async (main) => {
    const view = await main.listAfterScroll(3000);
    assert.notEqual(activeInView(view), await main.detailName.innerText(), 'scrolled away first');
  };
  const steps = [
    {
      what: 'a selection made elsewhere',
      act: ({ page }) => page.evaluate(() => window.__select('pc-1500')),
      shows: 'PC 1500',
    },
    {
      what: 'a search that keeps the selected PC, which shows the top of its answer',
      act: ({ main }) => main.search('PC 1'),
      shows: 'PC 1500',
      top: 'PC 1000',
      rows: 1000,
    },
    {
      what: 'the search cleared',
      act: ({ main }) => main.search(''),
      shows: 'PC 1500',
    },
    {
      what: 'an import of more PCs',
      act: async ({ main, page }) => {
        const added = [record({ id: 'new-1', name: 'PC 2000' }), record({ id: 'new-2', name: 'PC 2001' })];
        chosen.choose_import_path.push(async (backend) => ({
          ok: await fileInHome(backend, 'halvorin-config.json', JSON.stringify(added)),
        }));
        await main.clickTopBar('가져오기');
        await main.page.waitForFunction(() => document.querySelector('.pc-list').scrollTop > 50000);
      },
      shows: 'PC 1500',
    },
    {
      what: 'an add, which selects the new PC at the end',
      act: ({ main }) => main.addPc({ name: 'PC 2002', rustdeskId: '2002 000 000' }),
      shows: 'PC 2002',
    },
  ];
  await withPage(
    async ({ main, page }) => {
      await main.select('PC 0001');
      for (const { what, act, shows, top, rows } of steps) {
        await awayFrom(main);
        await act({ main, page });
        await main.settle();
        const view = await main.listAfterScroll();
        if (top === undefined) {
          assert.equal(activeInView(view), shows, what);
        } else {
          assert.equal(view.scrollTop, 0, what);
          assert.equal(view.rows[0]?.name, top, what);
        }
        assert.equal(await main.detailName.innerText(), shows, `${what}: the detail panel`);
        if (rows !== undefined) {
          const height = 2 * view.padding + rows * view.rows[0].height;
          assert.ok(Math.abs(view.scrollHeight - height) <= 1, `${what}: a scroll height of ${rows} rows`);
        }
      }
    },
    {
      seed: (backend) => backend.call('load_config', { json: JSON.stringify(records) }),
      answer: choosersAnswering(chosen),
    },
  );
});

test('a list shorter than the window size is drawn whole, as before; the empty states stay exact', async () => {
  const cases = [
    { count: WINDOW_FROM - 1, query: '', rows: WINDOW_FROM - 1, spacers: 0 },
    { count: WINDOW_FROM, query: '', rows: 'some', spacers: 2 },
    // PC 1000 to PC 1009 of a long list: short again, so whole.
    { count: 2000, query: 'PC 100', rows: 10, spacers: 0, base: 1000 },
    { count: 2000, query: 'nothing like it', rows: 0, spacers: 0, message: '검색 결과 없음' },
    { count: 0, query: '', rows: 0, spacers: 0, message: '등록된 PC가 없습니다' },
  ];
  for (const { count, query, rows, spacers, message, base } of cases) {
    const what = `${count} PCs, search ${JSON.stringify(query)}`;
    const records = manyPcs(count);
    await withPage(
      async ({ main }) => {
        await main.search(query);
        const view = await main.listAfterScroll();
        assert.equal(view.spacers, spacers, `${what}: spacers`);
        if (rows === 'some') {
          assert.ok(view.rows.length > 0 && view.rows.length < count, `${what}: ${view.rows.length} rows`);
        } else {
          assert.equal(view.rows.length, rows, `${what}: rows`);
        }
        if (view.rows.length > 0) {
          assertDrawnInPlace(view, spacers === 0 ? view.rows.length : count, what, base);
        }
        assert.equal(message ? await main.listMessage.innerText() : await main.listMessage.count(), message ?? 0, what);
        assert.deepEqual(await main.counts(), countsOf(records), `${what}: counts of the whole list`);
      },
      { answer: changingList(records).answer },
    );
  }
});

const LONG = Array.from({ length: 400 }, (_, index) =>
  record({ id: `p${String(index).padStart(3, '0')}`, name: `PC ${index}`, rustdesk_id: String(100000 + index) }),
);

test('with the filter on, a change of states keeps the scroll of a long list', async () => {
  let states = Object.fromEntries(LONG.map((pc) => [pc.id, 'online']));
  await withPage(
    async ({ main, page }) => {
      await main.onlineFilter.click();
      await page.evaluate(() => window.__select('p000'));
      await main.countAnswers();
      const before = await main.listAfterScroll(6000);
      assert.ok(before.scrollTop > 0 && !before.rows.some((row) => row.active), 'the selected PC is out of view');

      states = { ...states, p399: 'offline', p398: 'unknown' };
      // Shown again, the window asks at once.
      await main.setHidden(false);
      await main.waitForAnswers('get_online_states', 1);
      const after = await main.listAfterScroll();
      assert.equal(after.scrollTop, before.scrollTop, 'the scroll stays');
      assert.equal(after.scrollHeight < before.scrollHeight, true, 'two rows fewer');
      assert.equal(await main.detailName.innerText(), 'PC 0');
    },
    {
      seed: (backend) => backend.call('load_config', { json: JSON.stringify(LONG) }),
      answer: (command, args, backend) => (command === 'get_online_states' ? { ok: states } : backend.send(command, args)),
    },
  );
});
