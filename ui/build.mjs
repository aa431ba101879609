// Builds the page's three files into OUT_DIR under the paths the host document names:
//   node ui/build.mjs OUT_DIR [--api-base URL]
// The account service's base URL is fixed into the script at build time.
import * as esbuild from 'esbuild';
import { copyFile, mkdir } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const outDir = args[0];
// An option where the folder belongs would become a folder of that name.
if (!outDir || outDir.startsWith('-')) {
  console.error('usage: node ui/build.mjs OUT_DIR [--api-base URL]');
  process.exit(2);
}
const apiBaseFlag = args.indexOf('--api-base');
const apiBase =
  apiBaseFlag >= 0 ? args[apiBaseFlag + 1] : process.env.HALVORIN_API_BASE || 'http://127.0.0.1:8787/api';

// The page sends sign-in passwords and the PCs' passwords to this address, so plain http is
// only for a service on this machine.
function apiBaseProblem(text) {
  let url;
  try {
    url = new URL(text);
  } catch {
    return 'is not a URL';
  }
  if (url.protocol === 'https:') {
    return null;
  }
  if (url.protocol !== 'http:') {
    return 'must be an http or https URL';
  }
  return ['127.0.0.1', 'localhost', '[::1]'].includes(url.hostname)
    ? null
    : 'must use https unless it names this machine (127.0.0.1, localhost or [::1])';
}
const problem = apiBaseProblem(apiBase ?? '');
if (problem) {
  console.error(`ui/build.mjs: the API base ${JSON.stringify(apiBase ?? '')} ${problem}`);
  process.exit(2);
}

await mkdir(join(outDir, 'assets'), { recursive: true });
await esbuild.build({
  entryPoints: [join(here, 'src', 'main.js')],
  bundle: true,
  format: 'esm',
  target: 'es2020',
  charset: 'utf8',
  minify: true,
  legalComments: 'eof',
  define: { __HALVORIN_API_BASE__: JSON.stringify(apiBase) },
  outfile: join(outDir, 'assets', 'index-LCSbiwp1.js'),
  logLevel: 'warning',
});
await copyFile(join(here, 'style.css'), join(outDir, 'assets', 'index-P0FoBa53.css'));
await copyFile(join(here, 'index.html'), join(outDir, 'index.html'));
