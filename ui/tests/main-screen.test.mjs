// The main screen and the add dialog in headless Chromium, on the real back end.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { SESSION_START_COMMANDS, usePageHarness } from './support/harness.mjs';
import { record } from './support/records.mjs';

const withPage = usePageHarness();

const commandsSent = (calls) => calls.map((call) => call.command);

// The back end keeps no order of its own; the list shows its order, whatever it is.
async function inBackendOrder(backend, names) {
  const stored = (await backend.call('get_connections')).map((entry) => entry.name);
  return stored.filter((name) => names.includes(name));
}

async function seedList(backend, records) {
  await backend.call('load_config', { json: JSON.stringify(records.map(record)) });
}

test('an empty list shows the first-run screen and zero counts', async () => {
  await withPage(async ({ main, calls }) => {
    assert.equal(await main.listMessage.innerText(), '등록된 PC가 없습니다');
    assert.equal(await main.emptyHeading.innerText(), '첫 번째 PC를 추가하세요');
    assert.equal(await main.emptyText.innerText(), '"+ PC 추가" 버튼을 클릭하여 원격 PC를 등록하세요.');
    assert.equal(await main.topBarTitle.innerText(), 'Halvorin Manager');
    assert.deepEqual(await main.counts(), { online: 0, offline: 0, errors: null });
    assert.deepEqual(commandsSent(calls), SESSION_START_COMMANDS);
  });
});

test('the add dialog refuses a missing name or ID and sends nothing', async () => {
  await withPage(async ({ main, page, calls }) => {
    const cases = [
      { name: '   ', rustdeskId: '123 456 789' },
      { name: '사무실 PC', rustdeskId: '  ' },
      { name: '', rustdeskId: '' },
    ];
    await main.openAddDialog();
    for (const [index, fields] of cases.entries()) {
      await main.fillAddDialog(fields);
      await main.submitAddDialog();
      const dialog = await main.waitForDialog(index + 1);
      assert.deepEqual(dialog, { type: 'alert', message: '이름과 RustDesk ID는 필수 입력 항목입니다.' });
      assert.equal(await main.overlay.count(), 1, 'the dialog stays open');
      assert.equal(await page.inputValue('#add-name'), fields.name, 'what was typed stays');
    }
    assert.deepEqual(commandsSent(calls), SESSION_START_COMMANDS);
  });
});

test('adding a PC sends the trimmed fields, closes the dialog and selects the new PC', async () => {
  await withPage(async ({ main, page, calls, backend }) => {
    await main.addPc({ name: '  사무실 PC ', rustdeskId: ' 123 456 789 ', password: '  ', autoConnect: false });
    await main.addPc({ name: 'server room', rustdeskId: '987654321', password: '' });

    const adds = calls.filter((call) => call.command === 'add_connection').map((call) => call.args);
    assert.deepEqual(adds, [
      { name: '사무실 PC', rustdeskId: '123 456 789', password: '  ', autoConnect: false },
      { name: 'server room', rustdeskId: '987654321', password: null, autoConnect: true },
    ]);
    assert.deepEqual(await main.listNames(), await inBackendOrder(backend, ['사무실 PC', 'server room']));
    assert.equal(await main.activeName(), 'server room');
    assert.equal(await main.topBarTitle.innerText(), 'server room');
    assert.equal(await main.infoValue('비밀번호'), '미설정');
    assert.equal(await main.infoValue('자동 재연결'), '사용');

    await main.select('사무실 PC');
    assert.equal(await main.detailName.innerText(), '사무실 PC');
    assert.equal(await main.infoValue('RustDesk ID'), '123 456 789');
    assert.equal(await main.infoValue('비밀번호'), '********');
    assert.equal(await main.infoValue('자동 재연결'), '사용 안 함');
    assert.equal(await main.infoValue('재연결 시도 횟수'), '0');
    assert.equal(await main.infoValue('마지막 연결'), '없음');
    assert.equal(await main.detailStatus.innerText(), '연결 안 됨');
    assert.equal(await main.emptyHeading.count(), 0);
    assert.equal(await page.locator('.detail-avatar').innerText(), '사P');
  });
});

test('the add dialog closes only on cancel or the dimmed area, and survives rebuilds', async () => {
  await withPage(async ({ main, page }) => {
    await main.openAddDialog();
    await page.waitForFunction(() => document.activeElement?.id === 'add-name');
    await page.fill('#add-name', 'typed');
    for (const target of ['.modal h2', 'label[for="add-name"]', '#add-rustdesk-id', '.modal-actions']) {
      await page.click(target);
      assert.equal(await main.overlay.count(), 1, `a click on ${target} keeps it open`);
    }
    await page.click('label[for="add-auto-connect"]');
    assert.equal(await page.isChecked('#add-auto-connect'), false, 'the label toggles the box');

    await page.evaluate(() => window.__select('nothing'));
    assert.equal(await page.inputValue('#add-name'), 'typed', 'a rebuild leaves the dialog as it was');

    await page.mouse.click(10, 10);
    assert.equal(await main.overlay.count(), 0, 'the dimmed area closes it');

    await main.openAddDialog();
    assert.equal(await page.inputValue('#add-name'), '', 'a new dialog starts empty');
    assert.equal(await page.isChecked('#add-auto-connect'), true);
    await page.click('#add-cancel');
    assert.equal(await main.overlay.count(), 0);
  });
});

// The key's first press and two repeats.
async function holdEnter(page) {
  for (let press = 0; press < 3; press += 1) {
    await page.keyboard.down('Enter');
  }
  await page.keyboard.up('Enter');
}

test('Enter in any field of the add dialog adds the PC; a double click or a held Enter adds it once', async () => {
  const ways = [
    ['Enter in 이름', (page) => page.press('#add-name', 'Enter')],
    ['Enter in RustDesk ID', (page) => page.press('#add-rustdesk-id', 'Enter')],
    ['Enter in 비밀번호', (page) => page.press('#add-password', 'Enter')],
    ['Enter on the check box', (page) => page.press('#add-auto-connect', 'Enter')],
    ['a held Enter in 이름', (page) => page.focus('#add-name').then(() => holdEnter(page))],
    ['a double click on PC 추가', (page) => page.dblclick('#add-submit')],
    ['a held Enter on PC 추가', (page) => page.focus('#add-submit').then(() => holdEnter(page))],
  ];
  await withPage(async ({ main, page, calls, backend }) => {
    for (const [index, [way, submit]] of ways.entries()) {
      await main.openAddDialog();
      await main.fillAddDialog({ name: way, rustdeskId: String(index) });
      await submit(page);
      await main.overlay.waitFor({ state: 'detached' });
      await main.settle();
      const adds = calls.filter((call) => call.command === 'add_connection').map((call) => call.args.name);
      assert.deepEqual(adds, ways.slice(0, index + 1).map(([name]) => name), way);
      assert.equal(await main.activeName(), way);
    }
    assert.equal((await backend.call('get_connections')).length, ways.length);
  });
});

test('Escape closes the add dialog, Tab stays inside it, and keys that end a composition do neither', async () => {
  await withPage(async ({ main, page, calls }) => {
    await page.dblclick('.top-bar-actions .btn-primary');
    await page.waitForFunction(() => document.activeElement?.id === 'add-name');
    assert.equal(await main.overlay.count(), 1, 'a double click opens one dialog');

    const tabs = async (key, count) => {
      const stops = [];
      for (let step = 0; step < count; step += 1) {
        await page.keyboard.press(key);
        stops.push(await page.evaluate(() => document.activeElement.id));
      }
      return stops;
    };
    const order = ['add-rustdesk-id', 'add-password', 'add-tags', 'add-auto-connect', 'add-cancel', 'add-submit', 'add-name'];
    assert.deepEqual(await tabs('Tab', order.length + 1), [...order, order[0]]);
    assert.deepEqual(await tabs('Shift+Tab', 2), ['add-name', 'add-submit']);
    await page.click('.modal h2');
    assert.deepEqual(await tabs('Tab', 1), ['add-name'], 'from outside its fields, Tab goes to the first');

    await main.fillAddDialog({ name: '조합 중', rustdeskId: '1' });
    await page.focus('#add-rustdesk-id');
    for (const key of ['Enter', 'Escape']) {
      await page.evaluate((name) => {
        const event = new KeyboardEvent('keydown', { key: name, isComposing: true, bubbles: true, cancelable: true });
        document.activeElement.dispatchEvent(event);
      }, key);
      assert.equal(await main.overlay.count(), 1, `${key} that ends a composition`);
    }

    await page.keyboard.press('Escape');
    assert.equal(await main.overlay.count(), 0, 'Escape closes it');
    assert.equal(await main.focused(), 'button.btn-primary + PC 추가', 'the focus goes back to the button that opened it');
    await main.settle();
    assert.ok(!calls.some((call) => call.command === 'add_connection'));

    await main.openAddDialog();
    assert.equal(await page.inputValue('#add-name'), '', 'a cancelled dialog leaves nothing behind');
  });
});

test('a drag between a field and the dimmed area keeps the add dialog and what was typed', async () => {
  await withPage(async ({ main, page }) => {
    await main.openAddDialog();
    await page.fill('#add-name', '사무실 PC');
    const field = await page.locator('#add-name').boundingBox();
    const inField = [field.x + 10, field.y + field.height / 2];
    const drags = [
      ['from the field to the dimmed area', inField, [10, 10]],
      ['from the dimmed area to the field', [10, 10], inField],
    ];
    for (const [what, [fromX, fromY], [toX, toY]] of drags) {
      await page.mouse.move(fromX, fromY);
      await page.mouse.down();
      await page.mouse.move(toX, toY, { steps: 5 });
      await page.mouse.up();
      assert.equal(await main.overlay.count(), 1, what);
      assert.equal(await page.inputValue('#add-name'), '사무실 PC', what);
    }
    await page.mouse.click(10, 10);
    assert.equal(await main.overlay.count(), 0, 'a click on the dimmed area still closes it');
  });
});

test('a failed add keeps the dialog open and the selection unchanged', async () => {
  const answer = (command, args, backend) =>
    command === 'add_connection'
      ? { error: 'poisoned lock: another task failed inside' }
      : backend.send(command, args);
  await withPage(
    async ({ main, page }) => {
      await main.select('kept');
      await main.openAddDialog();
      await main.fillAddDialog({ name: 'new', rustdeskId: '1' });
      await main.submitAddDialog();
      await page.waitForTimeout(200);
      assert.equal(await main.overlay.count(), 1);
      assert.equal(await page.inputValue('#add-name'), 'new');
      assert.equal(await main.activeName(), 'kept');
    },
    { answer, seed: (backend) => seedList(backend, [{ id: 'k', name: 'kept' }]) },
  );
});

test('selecting shows the record; a selected id that left the list selects nothing', async () => {
  await withPage(
    async ({ main, page }) => {
      await main.select('beta');
      assert.equal(await main.activeItem.count(), 1);
      assert.equal(await main.activeName(), 'beta');
      assert.equal(await main.topBarTitle.innerText(), 'beta');

      await page.evaluate(() => window.__select('gone'));
      assert.equal(await main.activeItem.count(), 0);
      assert.equal(await main.topBarTitle.innerText(), 'Halvorin Manager');
      assert.equal(await main.emptyHeading.innerText(), 'PC를 선택하세요');
      assert.equal(await main.emptyText.innerText(), '사이드바에서 PC를 선택하여 상세 정보를 확인하고 연결을 관리하세요.');
    },
    { seed: (backend) => seedList(backend, [{ id: '1', name: 'alpha' }, { id: '2', name: 'beta' }]) },
  );
});

test('search filters the list, and the detail panel keeps the selected record', async () => {
  const list = [
    { id: '1', name: '사무실 PC', rustdesk_id: '123 456 789' },
    { id: '2', name: 'Server', rustdesk_id: '123456789' },
    { id: '3', name: 'Lab', rustdesk_id: 'pc-77' },
    { id: '4', name: 'Say "hi"', rustdesk_id: '5' },
  ];
  await withPage(
    async ({ main, backend }) => {
      await main.select('Server');
      const cases = [
        ['pc', ['사무실 PC', 'Lab']],
        ['123 456', ['사무실 PC']],
        ['SERVER', ['Server']],
        ['"hi"', ['Say "hi"']],
        ['', ['사무실 PC', 'Server', 'Lab', 'Say "hi"']],
      ];
      for (const [query, names] of cases) {
        await main.search(query);
        assert.deepEqual(await main.listNames(), await inBackendOrder(backend, names), query);
        assert.equal(await main.searchBox.inputValue(), query, 'the box keeps the text');
      }
      await main.search('nothing like it');
      assert.equal(await main.listMessage.innerText(), '검색 결과 없음');
      assert.equal(await main.detailName.innerText(), 'Server');
      assert.deepEqual(await main.counts(), { online: 0, offline: 4, errors: null }, 'counts cover the whole list');
    },
    { seed: (backend) => seedList(backend, list) },
  );
});

test('names written decomposed on another system are found by what the operator types and show composed initials', async () => {
  const nfd = (text) => text.normalize('NFD');
  const list = [
    { id: '1', name: nfd('사무실 PC') },
    { id: '2', name: nfd('Café') },
    { id: '3', name: '서버실' },
  ];
  await withPage(
    async ({ main, page }) => {
      const cases = [
        ['사무실', [nfd('사무실 PC')]],
        ['café', [nfd('Café')]],
        [nfd('서버'), ['서버실']],
        ['실', [nfd('사무실 PC'), '서버실']],
      ];
      for (const [query, names] of cases) {
        await main.search(query);
        assert.deepEqual((await main.listNames()).sort(), names.sort(), JSON.stringify(query));
      }
      await main.search('');
      const avatar = (name) => main.item(name).locator('.pc-avatar').textContent();
      assert.equal(await avatar(nfd('사무실 PC')), '사P');
      assert.equal(await avatar(nfd('Café')), 'C');
      await main.select(nfd('사무실 PC'));
      assert.equal(await page.locator('.detail-avatar').textContent(), '사P');
    },
    { seed: (backend) => seedList(backend, list) },
  );
});

test('a keystroke in the middle of the search text leaves the caret at the end', async () => {
  await withPage(async ({ main, page }) => {
    await main.searchBox.click();
    await page.keyboard.type('abcd');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.type('X');
    const caret = await page.evaluate(() => {
      const box = document.activeElement;
      return { id: box.id, value: box.value, start: box.selectionStart, end: box.selectionEnd };
    });
    assert.deepEqual(caret, { id: 'search-input', value: 'abXcd', start: 5, end: 5 });
  });
});

// Types `syllables` with the input method as a Korean operator does: each syllable goes
// through its jamo and is committed when the next one starts.
async function composeKorean(page, steps, { commitLast = true } = {}) {
  const cdp = await page.context().newCDPSession(page);
  for (const [index, { jamo, syllable }] of steps.entries()) {
    for (const text of jamo) {
      await cdp.send('Input.imeSetComposition', { text, selectionStart: text.length, selectionEnd: text.length });
    }
    if (commitLast || index < steps.length - 1) {
      await cdp.send('Input.insertText', { text: syllable });
    }
  }
  await cdp.detach();
}

const SAMUSIL = [
  { jamo: ['ㅅ', '사', '삼'], syllable: '사' },
  { jamo: ['ㅁ', '무', '뭇'], syllable: '무' },
  { jamo: ['ㅅ', '시', '실'], syllable: '실' },
];

const KOREAN_LIST = [
  { id: '1', name: '사무실 PC' },
  { id: '2', name: '사랑방' },
  { id: '3', name: '서버실' },
];

test('typing 사무실 with the input method composes in one box and filters', async () => {
  await withPage(
    async ({ main, page, backend }) => {
      await main.searchBox.click();
      await page.evaluate(() => {
        window.__boxReplacedWhileComposing = false;
        document.addEventListener(
          'compositionupdate',
          (event) => {
            if (!event.target.isConnected) {
              window.__boxReplacedWhileComposing = true;
            }
          },
          true,
        );
      });
      await composeKorean(page, SAMUSIL);
      await page.waitForFunction(() => document.querySelectorAll('.pc-item').length === 1);
      assert.equal(await main.searchBox.inputValue(), '사무실');
      assert.deepEqual(await main.listNames(), ['사무실 PC']);
      assert.equal(await page.evaluate(() => window.__boxReplacedWhileComposing), false);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'search-input');

      await page.keyboard.press('Backspace');
      await page.keyboard.press('Backspace');
      assert.equal(await main.searchBox.inputValue(), '사');
      assert.deepEqual(
        await main.listNames(),
        await inBackendOrder(backend, ['사무실 PC', '사랑방']),
        'plain keys still rebuild at once',
      );
    },
    { seed: (backend) => seedList(backend, KOREAN_LIST) },
  );
});

test('the screen goes on redrawing while a syllable is composed, and keeps the box and its syllable', async () => {
  await withPage(
    async ({ main, page }) => {
      await main.searchBox.click();
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('Input.imeSetComposition', { text: '사', selectionStart: 1, selectionEnd: 1 });
      const box = await main.searchBox.elementHandle();
      await page.evaluate(() => window.__select('2'));
      assert.equal(await main.detailName.innerText(), '사랑방', 'the redraw happened during the composition');
      assert.equal(await box.evaluate((element) => element.isConnected), true, 'in the same box');
      assert.equal(await main.searchBox.inputValue(), '사', 'with the syllable still in it');
      assert.equal(await main.listNames().then((names) => names.length), 3, 'searching for what was ended only');

      await cdp.send('Input.insertText', { text: '사' });
      await page.waitForFunction(() => document.querySelectorAll('.pc-item').length === 2);
      assert.equal(await main.activeName(), '사랑방');
      await cdp.detach();
    },
    { seed: (backend) => seedList(backend, KOREAN_LIST) },
  );
});

test('each composition that ends searches, even when the next one starts within the same keystroke', async () => {
  await withPage(
    async ({ main, page }) => {
      await main.searchBox.click();
      const shown = await page.evaluate(async () => {
        const box = document.getElementById('search-input');
        const items = () => document.querySelectorAll('.pc-item').length;
        box.dispatchEvent(new CompositionEvent('compositionstart'));
        box.value = '사';
        box.dispatchEvent(new CompositionEvent('compositionend', { data: '사' }));
        box.dispatchEvent(new CompositionEvent('compositionstart'));
        await new Promise((done) => setTimeout(done, 50));
        const meanwhile = items();
        box.value = '사무';
        box.dispatchEvent(new CompositionEvent('compositionend', { data: '무' }));
        await new Promise((done) => setTimeout(done, 50));
        return { meanwhile, atEnd: items(), sameBox: box === document.getElementById('search-input') };
      });
      assert.deepEqual(shown, { meanwhile: 2, atEnd: 1, sameBox: true });
      assert.equal(await main.searchBox.inputValue(), '사무');
    },
    { seed: (backend) => seedList(backend, KOREAN_LIST) },
  );
});

test('a composition that the focus leaving ended, with no end told, searches and lets the screen go on', async () => {
  await withPage(
    async ({ main, page }) => {
      await main.searchBox.click();
      await page.evaluate(() => {
        const box = document.getElementById('search-input');
        box.dispatchEvent(new CompositionEvent('compositionstart'));
        box.value = '사무';
        box.dispatchEvent(new InputEvent('input', { isComposing: true, data: '사무' }));
      });
      assert.equal(await main.listNames().then((names) => names.length), 3);
      await main.item('사랑방').click();
      await page.waitForFunction(() => document.querySelectorAll('.pc-item').length === 1);
      assert.deepEqual(await main.listNames(), ['사무실 PC']);
      assert.equal(await main.searchBox.inputValue(), '사무');
      await page.evaluate(() => window.__select('3'));
      assert.equal(await main.detailName.innerText(), '서버실', 'later redraws happen');
    },
    { seed: (backend) => seedList(backend, KOREAN_LIST) },
  );
});

test('clicking a PC while a syllable is composed selects it', async () => {
  await withPage(
    async ({ main, page }) => {
      await main.searchBox.click();
      await composeKorean(page, SAMUSIL, { commitLast: false });
      const box = await main.item('사무실 PC').boundingBox();
      await page.mouse.move(box.x + 20, box.y + box.height / 2);
      await page.mouse.down();
      await page.waitForTimeout(100);
      await page.mouse.up();
      await page.waitForTimeout(100);
      assert.equal(await main.searchBox.inputValue(), '사무실');
      assert.deepEqual(await main.listNames(), ['사무실 PC']);
      assert.equal(await main.detailName.innerText(), '사무실 PC');
    },
    { seed: (backend) => seedList(backend, KOREAN_LIST) },
  );
});

test('markup and quotes in names and ids are shown literally and run nothing', async () => {
  const nasty = [
    { id: `"); window.__pwned = 1; ("`, name: '<img src=x onerror="window.__pwned=2">', rustdesk_id: `<b>1</b> & 'x'` },
    { id: `'); window.__pwned = 3; //`, name: `it's "quoted" & <i>`, rustdesk_id: '2' },
    { id: 'a\\b\\"c\n</script><script>window.__pwned=4</script>', name: '</div><script>window.__pwned=5</script>' },
  ];
  await withPage(
    async ({ main, page, calls, backend }) => {
      assert.deepEqual(await main.listNames(), await inBackendOrder(backend, nasty.map((entry) => entry.name)));
      for (const entry of nasty) {
        await main.select(entry.name);
        assert.equal(await main.detailName.innerText(), entry.name);
        assert.equal(await main.topBarTitle.innerText(), entry.name);
        assert.equal(await main.infoValue('RustDesk ID'), entry.rustdesk_id ?? '100 200 300');
        await main.connectSelected();
        await main.disconnectSelected();
        await main.clickDetailButton('파일 전송');
      }
      const sentIds = (command) => calls.filter((call) => call.command === command).map((call) => call.args.id);
      const ids = nasty.map((entry) => entry.id);
      assert.equal(new Set(ids).size, 3);
      assert.deepEqual(sentIds('start_connection'), ids);
      assert.deepEqual(sentIds('stop_connection'), ids);
      assert.deepEqual(sentIds('start_file_transfer'), ids);

      await main.search('"><img src=x onerror="window.__pwned=6">');
      assert.equal(await main.searchBox.inputValue(), '"><img src=x onerror="window.__pwned=6">');
      assert.equal(await main.listMessage.innerText(), '검색 결과 없음');

      main.answerNextDialog(false);
      await main.search('');
      await main.select(nasty[1].name);
      await main.clickDetailButton('삭제');
      const question = await main.waitForDialog(1);
      assert.equal(question.message, `'${nasty[1].name}'을(를) 목록에서 삭제하시겠습니까?`);

      await page.waitForTimeout(100);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      assert.equal(await page.locator('#app img, #app script, #app b, #app i').count(), 0);
    },
    { seed: (backend) => seedList(backend, nasty) },
  );
});
