// Reads the QR codes that the page draws, as a phone's camera would.
import assert from 'node:assert/strict';

import decodeQR from 'qr/decode.js';

// The modules that the markup's path paints, as rows of booleans.
export function paintedModules(svg) {
  const size = Number(/viewBox="0 0 (\d+) \1"/.exec(svg)[1]);
  const rows = Array.from({ length: size }, () => new Array(size).fill(false));
  const path = /<path d="([^"]*)"/.exec(svg)[1];
  for (const [, x, y, width] of path.matchAll(/M(\d+) (\d+)h(\d+)v1h-\3z/g)) {
    for (let i = 0; i < Number(width); i += 1) {
      assert.equal(rows[Number(y)][Number(x) + i], false, 'each module is painted once');
      rows[Number(y)][Number(x) + i] = true;
    }
  }
  assert.equal(path.replace(/M(\d+) (\d+)h(\d+)v1h-\3z/g, ''), '', 'the path holds only row runs');
  return rows;
}

// The modules as a grey-scale RGB picture, `scale` pixels a module.
function picture(rows, scale) {
  const size = rows.length * scale;
  const data = new Uint8Array(size * size * 3).fill(255);
  rows.forEach((row, y) =>
    row.forEach((dark, x) => {
      if (!dark) {
        return;
      }
      for (let dy = 0; dy < scale; dy += 1) {
        for (let dx = 0; dx < scale; dx += 1) {
          data.fill(0, ((y * scale + dy) * size + x * scale + dx) * 3, ((y * scale + dy) * size + x * scale + dx + 1) * 3);
        }
      }
    }),
  );
  return { width: size, height: size, data };
}

// The text of the code that `svg` markup draws.
export function readQrCode(svg) {
  return decodeQR(picture(paintedModules(svg), 4));
}
