import assert from 'node:assert/strict';
import { test } from 'node:test';
import vm from 'node:vm';

import { escapeHtml, handlerCall } from '../src/escape.js';

test('escapeHtml replaces the five markup characters and nothing else', () => {
  const cases = [
    ['', ''],
    ['plain 사무실 PC', 'plain 사무실 PC'],
    ['a & b', 'a &amp; b'],
    ['<script>alert(1)</script>', '&lt;script&gt;alert(1)&lt;/script&gt;'],
    [`"double" 'single'`, '&quot;double&quot; &#39;single&#39;'],
    ['&amp; stays visible', '&amp;amp; stays visible'],
    ['back\\slash\nline\u2028sep', 'back\\slash\nline\u2028sep'],
    [42, '42'],
  ];
  for (const [input, expected] of cases) {
    assert.equal(escapeHtml(input), expected, JSON.stringify(input));
  }
});

// Reads the attribute the way a browser does (character references back to characters) and
// runs it with a recording handler, so the test sees the argument the page would receive.
function decodeAttribute(value) {
  const named = { amp: '&', lt: '<', gt: '>', quot: '"' };
  return value.replace(/&(#\d+|\w+);/g, (_, ref) =>
    ref.startsWith('#') ? String.fromCodePoint(Number(ref.slice(1))) : named[ref],
  );
}

test('handlerCall hands any id to the handler exactly', () => {
  const ids = [
    '3f2b8c1e-0d4a-4c55-9a1e-6b2f1d0c9e77',
    `it's "quoted"`,
    'back\\slash\\"',
    '</script><script>alert(1)</script>',
    'line\nbreak\r\u2028\u2029',
    '"); alert(1); ("',
    '\u{1F5A5} 서버실 & <b>',
    '\uD800 lone surrogate',
  ];
  for (const id of ids) {
    const attribute = handlerCall('__select', id);
    assert.doesNotMatch(attribute, /["'<>]/, 'the attribute value holds no raw quote or bracket');
    const received = [];
    vm.runInNewContext(decodeAttribute(attribute), { __select: (value) => received.push(value) });
    assert.deepEqual(received, [id]);
  }
});

test('handlerCall without an argument calls the handler bare', () => {
  assert.equal(handlerCall('__startAll'), '__startAll()');
});
