import { callCommand } from './bridge.js';
import { openCloseDialog } from './views/close-dialog.js';

// The window asks this before a close would end running sessions, and stays open; the
// operator's "닫기" closes it through the back end, which then stops the sessions as at any
// close. Answers true: the question is the page's now.
export function askClose(running) {
  openCloseDialog(running, { onConfirm: () => callCommand('close_window') });
  return true;
}
