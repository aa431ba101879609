import encodeQR from 'qr';

import { escapeHtml } from '../escape.js';

// Four modules of light margin all round, as readers expect.
const QUIET_ZONE = 4;

// The QR code of `text` as SVG markup: dark modules on a light square, drawn as one path of a
// rectangle for each run of dark modules in a row. Medium error correction keeps a code drawn
// on a screen readable by a phone's camera. `label` names it for a screen reader.
export function qrCodeSvg(text, label) {
  const rows = encodeQR(text, 'raw', { ecc: 'medium', border: QUIET_ZONE });
  const size = rows.length;
  let path = '';
  rows.forEach((row, y) => {
    for (let x = 0; x < size; x += 1) {
      if (!row[x]) {
        continue;
      }
      const start = x;
      while (x + 1 < size && row[x + 1]) {
        x += 1;
      }
      path += `M${start} ${y}h${x - start + 1}v1h-${x - start + 1}z`;
    }
  });
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${size} ${size}" role="img" ` +
    `aria-label="${escapeHtml(label)}" shape-rendering="crispEdges">` +
    `<rect width="${size}" height="${size}" fill="#fff"/><path d="${path}" fill="#000"/></svg>`
  );
}
