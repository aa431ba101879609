// Computed styles that show whether the style sheet holds, and screenshots of the screens.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { repoRoot } from './support/backend.mjs';
import { usePageHarness } from './support/harness.mjs';
import { EVERY_STATUS, fixedList, record } from './support/records.mjs';

const withPage = usePageHarness();
const artifacts = join(repoRoot, 'build/page-artifacts');

async function screenshot(page, name) {
  await mkdir(artifacts, { recursive: true });
  await page.screenshot({ path: join(artifacts, name) });
}

const GREEN = 'rgb(0, 180, 130)';
const GRAY = 'rgb(85, 91, 102)';
const RED = 'rgb(230, 57, 70)';
const AMBER = 'rgb(240, 160, 48)';
const BLUE = 'rgb(0, 113, 255)';
const NEUTRAL = 'rgb(42, 46, 54)';
// The coloured buttons, a shade darker than the accent and the status colours so that their
// white labels read (the accessibility check's contrast).
const BUTTON_BLUE = 'rgb(0, 104, 235)';
const BUTTON_RED = 'rgb(214, 51, 65)';

test('the empty screen keeps a 260 px sidebar at the starting window size', async () => {
  await withPage(async ({ main, page }) => {
    await screenshot(page, 'empty-screen.png');
    const sidebar = await page.locator('.sidebar').boundingBox();
    const panel = await page.locator('.main-panel').boundingBox();
    assert.equal(sidebar.width, 260);
    assert.equal(sidebar.height, 650);
    assert.equal(panel.x + panel.width, 900);
    assert.equal(await main.computed(':root', 'backgroundColor'), 'rgb(28, 31, 38)');
    assert.equal(await main.computed('.sidebar', 'backgroundColor'), 'rgb(20, 23, 28)');
  });
});

test('Hangul text renders with real glyphs, not empty boxes', async () => {
  await withPage(async ({ page }) => {
    // Without a Hangul font every syllable falls back to the same empty box.
    const distinct = await page.evaluate(() => {
      const font = getComputedStyle(document.querySelector('.detail-empty h3')).font;
      const draw = (text) => {
        const canvas = document.createElement('canvas');
        canvas.width = 64;
        canvas.height = 64;
        const context = canvas.getContext('2d');
        context.font = font.replace(/\d+px/, '40px');
        context.fillText(text, 4, 48);
        return Array.from(context.getImageData(0, 0, 64, 64).data).join(',');
      };
      return draw('사') !== draw('무') && draw('무') !== draw('실');
    });
    assert.ok(distinct, 'install a Hangul font (fonts-noto-cjk or fonts-nanum)');
  });
});

test('every status has its colours in the list, the counts and the detail card', async () => {
  await withPage(
    async ({ main, page }) => {
      await page.evaluate(() => window.__select('a'));
      await screenshot(page, 'every-status.png');
      const dots = await page.$$eval('.pc-item .status-indicator', (elements) =>
        elements.map((element) => {
          const style = getComputedStyle(element);
          return {
            cls: element.classList[1],
            background: style.backgroundColor,
            animation: style.animationName,
            width: style.width,
          };
        }),
      );
      assert.deepEqual(dots, [
        { cls: 'connected', background: GREEN, animation: 'none', width: '8px' },
        { cls: 'disconnected', background: GRAY, animation: 'none', width: '8px' },
        { cls: 'connecting', background: AMBER, animation: 'pulse', width: '8px' },
        { cls: 'reconnecting', background: AMBER, animation: 'pulse', width: '8px' },
        { cls: 'error', background: RED, animation: 'none', width: '8px' },
      ]);
      assert.equal(await main.computed('.status-indicator.connecting', 'animationDuration'), '1.5s');
      assert.equal(await main.computed('.status-indicator.connecting', 'animationIterationCount'), 'infinite');
      assert.match(await main.computed('.status-indicator.connected', 'boxShadow'), /rgba\(0, 180, 130, 0\.5\) 0px 0px 6px/);

      assert.deepEqual(await main.counts(), { online: 1, offline: 1, errors: 1 }, 'connecting PCs count nowhere');
      const statDots = await page.$$eval('.stat-dot', (elements) => elements.map((e) => getComputedStyle(e).backgroundColor));
      assert.deepEqual(statDots, [GREEN, GRAY, RED]);

      assert.equal(await main.computed('.detail-status .status-text', 'color'), GREEN);
      assert.equal(await main.computed('.detail-avatar', 'backgroundColor'), 'rgba(0, 180, 130, 0.15)');
      assert.equal(await main.computed('.pc-item.connected .pc-avatar', 'color'), GREEN);
      assert.equal(await main.computed('.pc-item.error .pc-avatar', 'backgroundColor'), 'rgba(230, 57, 70, 0.15)');

      await page.evaluate(() => window.__select('e'));
      await main.transitionsDone();
      assert.equal(await main.computed('.detail-avatar', 'backgroundColor'), NEUTRAL, 'no error tint in the card');
      assert.equal(await main.computed('.detail-status .status-text', 'color'), RED);
      assert.equal(await page.locator('.detail-actions .btn-connect').count(), 1);
      assert.equal(await main.computed('.btn-connect', 'backgroundColor'), BUTTON_BLUE);
      assert.equal(await main.computed('.detail-actions .btn-danger', 'backgroundColor'), BUTTON_RED);
    },
    { answer: fixedList(EVERY_STATUS) },
  );
});

test('the selected item keeps its marker and background under the pointer', async () => {
  await withPage(
    async ({ main, page }) => {
      await page.evaluate(() => window.__select('b'));
      await main.transitionsDone();
      const item = page.locator('.pc-item.active');
      const look = () =>
        item.evaluate((element) => {
          const style = getComputedStyle(element);
          return [style.backgroundColor, style.borderLeftColor, style.borderLeftWidth];
        });
      const selected = ['rgb(30, 36, 48)', BLUE, '3px'];
      assert.deepEqual(await look(), selected);
      await item.hover();
      await page.waitForTimeout(300);
      assert.deepEqual(await look(), selected);

      const other = page.locator('.pc-item:not(.active)').first();
      await other.hover();
      await page.waitForTimeout(300);
      assert.equal(await other.evaluate((element) => getComputedStyle(element).backgroundColor), 'rgb(28, 31, 38)');
      assert.equal(await other.evaluate((element) => getComputedStyle(element).borderLeftColor), 'rgba(0, 0, 0, 0)');
    },
    { answer: fixedList(EVERY_STATUS) },
  );
});

test('a long name ends in an ellipsis and a long list scrolls on its own', async () => {
  const many = Array.from({ length: 40 }, (_, index) =>
    record({ id: `m${index}`, name: index === 0 ? 'A very long name '.repeat(8) : `PC ${index}` }),
  );
  await withPage(
    async ({ main, page }) => {
      const item = await page.locator('.pc-item').first().boundingBox();
      const dot = await page.locator('.pc-item .status-indicator').first().boundingBox();
      assert.ok(dot.x + dot.width <= item.x + item.width, 'the status dot stays inside the item');
      assert.equal(await main.computed('.pc-name', 'textOverflow'), 'ellipsis');
      const name = page.locator('.pc-name').first();
      assert.ok(await name.evaluate((element) => element.scrollWidth > element.clientWidth));

      const list = page.locator('.pc-list');
      assert.ok(await list.evaluate((element) => element.scrollHeight > element.clientHeight));
      const stats = await page.locator('.sidebar-stats').boundingBox();
      assert.ok(stats.y + stats.height <= 650, 'the counts stay in view');
      assert.equal(await list.evaluate((element) => getComputedStyle(element).overflowY), 'auto');
    },
    { answer: fixedList(many) },
  );
});

test('the add dialog dims and covers the whole window', async () => {
  await withPage(async ({ main, page }) => {
    await main.openAddDialog();
    await page.waitForFunction(() => document.activeElement?.id === 'add-name');
    await page.waitForTimeout(300); // the focus border's transition
    await screenshot(page, 'add-dialog.png');
    const overlay = await main.overlay.boundingBox();
    assert.deepEqual(overlay, { x: 0, y: 0, width: 900, height: 650 });
    assert.equal(await main.computed('.modal-overlay', 'position'), 'fixed');
    assert.equal(await main.computed('.modal-overlay', 'backgroundColor'), 'rgba(0, 0, 0, 0.6)');
    assert.equal(await main.computed('.modal-overlay', 'zIndex'), '100');
    assert.equal((await page.locator('.modal').boundingBox()).width, 400);
    assert.equal(await main.computed('#add-name', 'borderColor'), BLUE, 'the focused field is outlined in blue');
    assert.equal(await main.computed('#add-auto-connect', 'width'), '16px');

    const covered = await page.evaluate(() => {
      const button = document.querySelector('.sidebar-toolbar .btn-success').getBoundingClientRect();
      const hit = document.elementFromPoint(button.x + 5, button.y + 5);
      return hit.classList.contains('modal-overlay');
    });
    assert.ok(covered, 'the main screen cannot be clicked through the dialog');
  });
});

const LONG_NAME = '서울특별시 강남구 본사 3층 대회의실 발표용 원격 데스크톱 컴퓨터';
const LONG_TEXTS = [
  record({ id: 'short', name: 'PC' }),
  record({ id: 'long', name: LONG_NAME, status: { Error: '원격 데스크톱 프로그램을 시작할 수 없습니다: 실행 파일을 찾을 수 없습니다' } }),
];

// Each line but the last ends in a space: the text broke between words.
function brokeBetweenWords(lines) {
  return lines.slice(0, -1).every((line) => line.endsWith(' '));
}

test('long and Korean texts: whole buttons and a cut title in the top bar, lines broken between words', async () => {
  await withPage(
    async ({ main, page }) => {
      const buttons = () =>
        page.$$eval('.top-bar-actions button', (elements) =>
          elements.map((element) => {
            const box = element.getBoundingClientRect();
            return { text: element.textContent, width: box.width, height: box.height, clipped: element.scrollWidth > element.clientWidth };
          }),
        );
      await page.evaluate(() => window.__select('short'));
      const whole = await buttons();
      await page.evaluate(() => window.__select('long'));
      await screenshot(page, 'long-texts.png');
      assert.deepEqual(await buttons(), whole, 'the buttons keep their size next to a long name');
      for (const { text } of whole) {
        assert.deepEqual(await main.lines(`.top-bar-actions button:text-is("${text}")`), [text]);
      }

      const title = page.locator('.top-bar-left h2');
      assert.equal(await main.computed('.top-bar-left h2', 'textOverflow'), 'ellipsis');
      assert.ok(await title.evaluate((element) => element.scrollWidth > element.clientWidth), 'the title is cut');
      assert.equal((await main.lines('.top-bar-left h2')).length, 1);
      const titleBox = await title.boundingBox();
      const actionsBox = await page.locator('.top-bar-actions').boundingBox();
      assert.ok(titleBox.x + titleBox.width <= actionsBox.x, 'the title ends before the buttons');

      const centre = async (locator) => {
        const box = await locator.boundingBox();
        return box.y + box.height / 2;
      };
      const nameCentre = await centre(main.signedInName);
      const buttonCentre = await centre(page.locator('.top-bar-actions button').first());
      assert.ok(Math.abs(nameCentre - buttonCentre) <= 1, `the user name at ${nameCentre}, the buttons at ${buttonCentre}`);

      const wrapped = [
        ['.detail-title h2', 'long'],
        ['.detail-status .status-text', 'long'],
        ['.detail-empty p', 'nobody'],
      ];
      for (const [selector, selected] of wrapped) {
        await page.evaluate((id) => window.__select(id), selected);
        const lines = await main.lines(selector);
        assert.ok(lines.length > 1, `${selector} wraps: ${JSON.stringify(lines)}`);
        assert.ok(brokeBetweenWords(lines), `${selector} breaks between words: ${JSON.stringify(lines)}`);
        const element = page.locator(selector);
        assert.ok(await element.evaluate((node) => node.scrollWidth <= node.clientWidth), `${selector} stays in its box`);
      }
    },
    { answer: fixedList(LONG_TEXTS) },
  );
});

// WCAG's contrast ratio of two opaque "rgb(r, g, b)" colours.
function contrast(first, second) {
  const luminance = (colour) => {
    const [r, g, b] = colour.match(/\d+(\.\d+)?/g).slice(0, 3).map((part) => {
      const value = Number(part) / 255;
      return value <= 0.03928 ? value / 12.92 : ((value + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [dark, light] = [luminance(first), luminance(second)].sort((a, b) => a - b);
  return (light + 0.05) / (dark + 0.05);
}

// "rgba(r, g, b, a)" laid over the opaque `under`.
function over(colour, under) {
  const [r, g, b, a = 1] = colour.match(/\d+(\.\d+)?/g).map(Number);
  const [ur, ug, ub] = under.match(/\d+/g).map(Number);
  const mix = (top, bottom) => Math.round(top * a + bottom * (1 - a));
  return `rgb(${mix(r, ur)}, ${mix(g, ug)}, ${mix(b, ub)})`;
}

const ONLINE_PCS = [
  record({ id: 'on', name: 'server room' }),
  record({ id: 'off', name: '사무실 PC' }),
  record({ id: 'unknown', name: 'Lab 2' }),
];

test('each online state has its look, ringed in the row, readable in the card and the filter', async () => {
  await withPage(
    async ({ main, page }) => {
      await page.evaluate(() => window.__select('unknown'));
      await page.mouse.move(600, 600);
      await main.transitionsDone();
      await screenshot(page, 'online-states.png');
      const dots = await page.$$eval('.pc-item', (rows) =>
        rows.map((row) => {
          const dot = getComputedStyle(row.querySelector('.online-dot'));
          const box = row.querySelector('.online-dot').getBoundingClientRect();
          const item = row.getBoundingClientRect();
          return {
            online: row.querySelector('.online-dot').dataset.online,
            fill: dot.backgroundColor,
            ring: dot.borderTopColor,
            shadow: dot.boxShadow,
            row: getComputedStyle(row).backgroundColor,
            inside: box.top >= item.top && box.bottom <= item.bottom && box.width === 12,
          };
        }),
      );
      const sidebar = await main.computed('.sidebar', 'backgroundColor');
      for (const dot of dots) {
        dot.row = over(dot.row, sidebar);
      }
      const [online, offline, unknown] = dots;
      assert.deepEqual(
        dots.map(({ online: state, fill, inside }) => ({ state, fill, inside })),
        [
          { state: 'online', fill: GREEN, inside: true },
          { state: 'offline', fill: 'rgb(168, 100, 106)', inside: true },
          { state: 'unknown', fill: unknown.row, inside: true },
        ],
      );
      for (const { ring, row } of dots) {
        assert.equal(ring, row, 'the ring takes the row background, the selected row too');
      }
      assert.match(unknown.shadow, /^rgb\(112, 119, 132\) 0px 0px 0px 2px inset$/, 'an empty ring');
      const unknownRing = unknown.shadow.match(/^rgb\([^)]*\)/)[0];
      const marks = [
        ['online', online.fill, online.ring],
        ['offline', offline.fill, offline.ring],
        ['unknown', unknownRing, unknown.ring],
        ['unknown on a plain row', unknownRing, 'rgb(20, 23, 28)'],
        ['offline under the pointer', offline.fill, 'rgb(28, 31, 38)'],
      ];
      for (const [what, mark, ground] of marks) {
        assert.ok(contrast(mark, ground) >= 3, `${what}: ${mark} on ${ground}, ${contrast(mark, ground).toFixed(2)}`);
      }

      const card = await main.computed('.detail-info', 'backgroundColor');
      const texts = [];
      for (const id of ['on', 'off', 'unknown']) {
        await page.evaluate((selected) => window.__select(selected), id);
        await main.transitionsDone();
        texts.push(await main.computed('.online-value', 'color'));
      }
      assert.deepEqual(texts, [GREEN, 'rgb(217, 119, 127)', 'rgb(136, 146, 160)']);
      for (const text of texts) {
        assert.ok(contrast(text, card) >= 4.5, `${text} on ${card}`);
      }

      const toggle = async () => {
        const colour = await main.computed('#online-only', 'color');
        const background = over(await main.computed('#online-only', 'backgroundColor'), sidebar);
        return { colour, background, ratio: contrast(colour, background) };
      };
      const off = await toggle();
      await main.onlineFilter.click();
      await page.mouse.move(600, 600);
      await main.transitionsDone();
      const on = await toggle();
      assert.equal(on.colour, GREEN);
      assert.equal(await main.computed('#online-only', 'borderTopColor'), GREEN);
      for (const [what, look] of Object.entries({ off, on })) {
        assert.ok(look.ratio >= 4.5, `the filter ${what}: ${JSON.stringify(look)}`);
      }
      const search = await page.locator('#search-input').boundingBox();
      const button = await main.onlineFilter.boundingBox();
      assert.ok(search.x + search.width <= button.x && Math.abs(search.y - button.y) <= 1, 'beside the search box');
      assert.ok(button.x + button.width <= 260 - 12, 'inside the sidebar');
      assert.deepEqual(await main.lines('#online-only'), ['접속 가능만']);
      assert.ok(await main.onlineFilter.evaluate((element) => element.scrollWidth <= element.clientWidth), 'not cut');
    },
    {
      answer: (command) => {
        if (command === 'get_connections') {
          return { ok: ONLINE_PCS };
        }
        return command === 'get_online_states' ? { ok: { on: 'online', off: 'offline' } } : { error: `unexpected ${command}` };
      },
    },
  );
});
