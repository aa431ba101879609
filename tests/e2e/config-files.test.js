import assert from 'node:assert/strict';
import { mkdir, readFile, readdir, stat, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { closeRun, invoke, openRun, waitFor } from './program.js';

async function filesIn(folder) {
  try {
    return (await readdir(folder)).sort();
  } catch {
    return [];
  }
}

// The page's file input is never attached to the document, where WebDriver could reach it:
// the next one it opens is put on the page instead, and the driver chooses the file for it.
async function chooseNextImportFile(session, path) {
  await session.execute(
    `const click = HTMLInputElement.prototype.click;
     HTMLInputElement.prototype.click = function () {
       HTMLInputElement.prototype.click = click;
       this.id = 'e2e-import';
       this.style.cssText = 'position:fixed;left:0;top:0;z-index:2147483647';
       document.body.append(this);
     };
     window.__e2eImport = window.__importConfig().then(() => 'imported', (error) => 'failed: ' + error);`,
  );
  await session.sendKeys(await session.findElement('#e2e-import'), path);
  return session.executeAsync('window.__e2eImport.then(arguments[0]);');
}

describe('export and import in the window', () => {
  let home;
  let session;

  before(async () => ({ home, session } = await openRun()));
  after(() => closeRun({ home, session }));

  test('export saves halvorin-config.json into Downloads, readable by the operator only, then the next under a free name', async () => {
    const { value: record } = await invoke(session, 'add_connection', {
      name: '사무실 PC',
      rustdeskId: '123 456 789',
      password: 'secret',
      autoConnect: true,
    });
    const { value: exported } = await invoke(session, 'save_config', {});

    const names = ['halvorin-config.json', 'halvorin-config (1).json', 'halvorin-config (2).json'];
    for (let n = 1; n <= names.length; n++) {
      await session.executeAsync('window.__exportConfig().then(() => arguments[0]());');
      const saved = await waitFor(async () => {
        const files = await filesIn(home.downloads);
        return files.length === n && (await readFile(join(home.downloads, names[n - 1]), 'utf8').catch(() => ''));
      }, `export ${n} in ${home.downloads}`);
      assert.equal(saved, exported);
    }
    // Nothing left beside them of the private folder they were written in.
    assert.deepEqual(await filesIn(home.downloads), [...names].sort());
    for (const name of names) {
      // The program runs with umask 022 (scripts/e2e), which would leave a plain download 0644.
      assert.equal((await stat(join(home.downloads, name))).mode & 0o777, 0o600, name);
    }
    const [saved] = JSON.parse(await readFile(join(home.downloads, names[0]), 'utf8'));
    assert.deepEqual(
      [saved.id, saved.name, saved.rustdesk_id, saved.password],
      [record.id, '사무실 PC', '123 456 789', 'secret'],
    );
  });

  test('import through the file input adds the records of a file that starts with a byte-order mark', async () => {
    const before = (await invoke(session, 'get_connections', {})).value;
    const imported = {
      ...before[0],
      id: 'e2e-imported-1',
      name: '서버실',
      rustdesk_id: '987 654 321',
      password: null,
      last_connected: null,
    };
    const file = join(home.root, 'with-bom.json');
    await writeFile(file, '\uFEFF' + JSON.stringify([imported], null, 2));

    assert.equal(await chooseNextImportFile(session, file), 'imported');

    const byId = (records) => records.map((c) => [c.id, c.name]).sort();
    const after = (await invoke(session, 'get_connections', {})).value;
    assert.deepEqual(byId(after), byId([...before, imported]));
  });
});
