// The two-step setup's QR code: what a reader takes from the drawn markup.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { qrCodeSvg } from '../src/views/qr-code.js';
import { paintedModules, readQrCode } from './support/qr.mjs';

test('the drawn code reads back as the text it was made from, with a light margin of four modules', () => {
  const texts = [
    'otpauth://totp/Halvorin%20Manager:operator?secret=JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP&issuer=Halvorin%20Manager',
    'otpauth://totp/Halvorin%20Manager:%EC%9A%B4%EC%98%81%EC%9E%90?secret=GEZDGNBVGY3TQOJQ&issuer=Halvorin%20Manager&algorithm=SHA1&digits=6&period=30',
  ];
  for (const text of texts) {
    const svg = qrCodeSvg(text, '2단계 인증 QR 코드');
    const rows = paintedModules(svg);
    const margin = [...rows.slice(0, 4), ...rows.slice(-4)].flat().concat(rows.flatMap((row) => [...row.slice(0, 4), ...row.slice(-4)]));
    assert.ok(margin.every((dark) => !dark), 'the quiet zone is light');
    assert.equal(readQrCode(svg), text);
  }
});

test('the label is escaped into the markup', () => {
  const svg = qrCodeSvg('x', '"<b>');
  assert.match(svg, /aria-label="&quot;&lt;b&gt;"/);
  assert.equal(svg.includes('<b>'), false);
});
