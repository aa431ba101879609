// The window shell's file choosers, answered by the test in place of an operator.
import { writeFile } from 'node:fs/promises';
import { join } from 'node:path';

export const CHOOSERS = ['choose_rustdesk_path', 'choose_import_path', 'choose_csv_export_path'];

// An `answer` for usePageHarness: each chooser request takes the next of `answers[request]`
// ({ ok: path or null } or { error }; none left: cancelled); everything else goes to the back
// end. An answer may be a function of the back end, for paths in its home.
export function choosersAnswering(answers) {
  return async (command, args, backend) => {
    if (!CHOOSERS.includes(command)) {
      return backend.send(command, args);
    }
    const next = answers[command]?.shift() ?? { ok: null };
    return typeof next === 'function' ? next(backend) : next;
  };
}

// A file in the back end's home, as the operator would have saved it somewhere.
export async function fileInHome(backend, name, content) {
  const path = join(backend.home, name);
  await writeFile(path, content);
  return path;
}
