// A search keystroke's and a health tick's redraw in the real window (WebKitGTK, through
// WebDriver), with 2,000 and with 20,000 saved PCs, against assigning the whole screen with
// every row, in the same run: the measurement of ui/bench/keystroke.mjs, in our own host.
//   node bench/window/redraw-window.mjs [--records 2000,20000] [--runs N] [--reference-runs N]
//                                       [--reference-up-to N] [--sort ORDER]
// with DISPLAY, HALVORIN_E2E_DRIVER and HALVORIN_E2E_BUILD set, as scripts/bench-window does.
// The list is sorted by name unless --sort says otherwise, and each row tells its last
// connection. The full render is timed up to 2,000 PCs by default: in this window one of 20,000 takes
// minutes, and its markup alone is tens of megabytes through WebDriver.
//
// The account service is played in the page: the sign-in is answered and every other request
// fails, which the page takes quietly, so the main screen shows the back end's list. The
// window's bridge cannot be replaced, so a tick's statuses change for real: five PCs in the
// middle of the list are started with the fake client and shown connected, and stop all's
// refresh brings them back disconnected.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdir, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { parseArgs } from 'node:util';

import { Home, fakeClient, invoke, startProgram, stopProgram, waitFor } from '../../tests/e2e/program.js';
import { screen } from '../../tests/e2e/screens.js';
import {
  BENCH_SORT,
  OLD_ROW_RULE,
  benchRecords,
  chooseSortInPage,
  fullScreenMarkup,
  measureInPage,
  measureOnlineInPage,
  report,
} from '../../ui/bench/redraw-measure.mjs';

const { values } = parseArgs({
  options: {
    records: { type: 'string', default: '2000,20000' },
    runs: { type: 'string', default: '30' },
    'reference-runs': { type: 'string', default: '6' },
    'reference-up-to': { type: 'string', default: '2000' },
    'online-runs': { type: 'string', default: '12' },
    sort: { type: 'string', default: BENCH_SORT },
  },
});
const USERNAME = 'bench';
const QUERIES = ['pc', 'p'];

const ANSWER_SIGN_IN = `
  const username = arguments[0];
  window.fetch = async (address) => {
    if (String(address).endsWith('/auth/login')) {
      return new Response(JSON.stringify({ token: 'bench', username }), {
        status: 200,
        headers: { 'Content-Type': 'application/json' },
      });
    }
    throw new TypeError('no account service here');
  };`;

// The stand-in rendezvous server, answering every state otherwise at each request.
async function startOnlineServer() {
  const server = spawn('python3', [join(import.meta.dirname, '..', '..', 'tests', 'support', 'online_server.py'), '--alternate'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const [port] = await once(createInterface({ input: server.stdout }), 'line');
  return { server, address: `127.0.0.1:${port.trim()}` };
}

async function benchOne(count) {
  const home = await Home.create();
  const online = await startOnlineServer();
  let session = null;
  try {
    const hex = (index) => index.toString(16).padStart(12, '0');
    const saved = benchRecords(count, (index) => `00000000-0000-4000-8000-${hex(index)}`);
    await mkdir(dirname(home.connectionsFile), { recursive: true });
    await writeFile(home.connectionsFile, JSON.stringify(saved));

    session = await startProgram(home, [`HALVORIN_ONLINE_QUERY_SERVER=${online.address}`]);
    await invoke(session, 'set_rustdesk_path', { path: fakeClient });
    await session.execute(ANSWER_SIGN_IN, USERNAME);
    // The session start loads the whole list, which takes a while with thousands of PCs.
    await waitFor(() => session.execute('return document.activeElement?.id === "login-username"'), 'sign-in');
    await screen.type(session, '#login-username', USERNAME);
    await screen.type(session, '#login-password', 'password');
    await screen.clickOn(session, '#login-btn');
    await waitFor(() => session.execute('return document.querySelector(".pc-item") !== null'), 'the list', 300000);

    // The list as the back end gives it, which the full markup is drawn from.
    const records = (await invoke(session, 'get_connections', {})).value;
    const selectedId = records[0].id;
    await session.execute(`return (${chooseSortInPage})(arguments[0])`, values.sort);
    await session.execute('window.__select(arguments[0])', selectedId);
    const middle = Math.floor(records.length / 2);
    const started = records.slice(middle, middle + 5).map((record) => record.id);
    let markups = null;
    if (count <= Number(values['reference-up-to'])) {
      const afterTick = fullScreenMarkup(records, { selectedId, authUsername: USERNAME });
      markups = {
        queries: QUERIES.map((searchQuery) =>
          fullScreenMarkup(records, { selectedId, searchQuery, authUsername: USERNAME }),
        ),
        ticks: [afterTick, afterTick],
      };
    }
    // Started in the page and then asked after now and then: a WebDriver call waits for its
    // answer only a few minutes, and one asked while a long redraw runs waits for its end.
    await session.execute(
      `window.__benchResult = null;
       (${measureInPage})(arguments[0]).then(
         (result) => (window.__benchResult = result),
         (error) => (window.__benchResult = { error: String(error) }));`,
      {
        runs: Number(values.runs),
        referenceRuns: Number(values['reference-runs']),
        warmup: 5,
        queries: QUERIES,
        tick: { kind: 'start', ids: started },
        markups,
        oldRowRule: OLD_ROW_RULE,
      },
    );
    let result = null;
    while (result === null) {
      await new Promise((done) => setTimeout(done, 2000));
      try {
        result = await session.execute('return window.__benchResult');
      } catch (error) {
        if (error.cause?.code !== 'UND_ERR_HEADERS_TIMEOUT') {
          throw error;
        }
      }
    }
    if (result.error) {
      throw new Error(result.error);
    }
    const onlineRuns = Number(values['online-runs']);
    await session.execute(
      `window.__onlineResult = null;
       (${measureOnlineInPage})(arguments[0]).then((samples) => (window.__onlineResult = samples));`,
      { runs: onlineRuns, warmup: 1, limitMs: 8000 * (onlineRuns + 2) },
    );
    result.samples.online = await waitFor(
      () => session.execute('return window.__onlineResult'),
      'the online-state redraws',
      10000 * (onlineRuns + 3),
    );
    report('WebKitGTK window', count, result);
  } finally {
    if (session !== null) {
      await stopProgram(session);
    }
    online.server.kill();
    await home.remove();
  }
}

for (const count of values.records.split(',').map(Number)) {
  await benchOne(count);
}
