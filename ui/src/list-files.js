import { refreshConnections } from './actions.js';
import { callCommand } from './bridge.js';
import { pushConnections } from './sync.js';
import { openCsvExportDialog } from './views/csv-export-dialog.js';
import { openCsvImportDialog } from './views/csv-import-dialog.js';
import { openPeersDialog } from './views/peers-dialog.js';

// The list to and from files that the operator picks in the system's own chooser (which the
// window shell answers with the path, or null when cancelled), and from the PCs the installed
// client remembers. The back end reads and writes the files.

// The chooser opens where the last file of its kind was, for this run.
const lastPaths = new Map();

async function choosePath(request) {
  const current = lastPaths.get(request);
  const path = await callCommand(request, current == null ? {} : { current });
  if (path != null) {
    lastPaths.set(request, path);
  }
  return path;
}

const fileNameOf = (path) => path.split(/[\\/]/).pop();

// One chooser at a time, however often a button is pressed while it is open: a press then
// gets null, as a cancel does.
let choosing = false;

async function chooseOnce(request) {
  if (choosing) {
    return null;
  }
  choosing = true;
  try {
    return await choosePath(request);
  } finally {
    choosing = false;
  }
}

// Our JSON export, or a CSV file after the operator has seen what it would do. A JSON import
// is a copy of a list kept elsewhere and pushes nothing; the PCs of a CSV file are new ones,
// which the account gets as after an add.
export async function importConfig() {
  const path = await chooseOnce('choose_import_path');
  if (path == null) {
    return;
  }
  if (/\.csv$/i.test(path)) {
    await importCsv(path);
    return;
  }
  await callCommand('load_config_file', { path });
  await refreshConnections();
}

const dryRun = (path, update) => callCommand('import_csv', { path, update, dry_run: true });

// Both dry runs first: what comes in as it is, and with the PCs the list holds updated. The
// choice is offered only when some row would update a PC, not for rows merely repeated in the
// file.
async function importCsv(path) {
  const fileName = fileNameOf(path);
  let reports;
  try {
    reports = { skipping: await dryRun(path, false), updating: await dryRun(path, true) };
  } catch (error) {
    openCsvImportDialog({ fileName, error: `파일을 읽지 못했습니다: ${error}` });
    return;
  }
  openCsvImportDialog({
    fileName,
    report: reports.skipping,
    offerUpdate: reports.updating.updated > 0,
    onUpdateChange: (update) => (update ? reports.updating : reports.skipping),
    onImport: async (update) => {
      await callCommand('import_csv', { path, update, dry_run: false });
      await refreshConnections();
      await pushConnections();
    },
  });
}

export function exportCsv() {
  openCsvExportDialog({
    onExport: async (passwords) => {
      const path = await chooseOnce('choose_csv_export_path');
      if (path == null) {
        return false;
      }
      await callCommand('export_csv', { path, passwords });
      return true;
    },
  });
}

export async function importFromClient() {
  let peers;
  try {
    peers = await callCommand('get_client_peers');
  } catch (error) {
    openPeersDialog({ error: `RustDesk의 PC 목록을 읽지 못했습니다: ${error}` });
    return;
  }
  openPeersDialog({
    peers,
    onAdd: async (ids) => {
      await callCommand('add_client_peers', { ids });
      await refreshConnections();
      await pushConnections();
    },
  });
}
