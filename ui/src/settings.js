import { accountSettings } from './account-settings.js';
import { callCommand } from './bridge.js';
import { openSettingsDialog } from './views/settings-dialog.js';

// The settings dialog's flow: the client path in use, and another file chosen in the system's
// own chooser (which the window shell answers), then checked and remembered by the back end;
// and whether each connection opens in a window of its own, saved as soon as it changes; and
// the account signed in (account-settings.js).
export async function showSettings() {
  const dialog = openSettingsDialog({
    onChoose: (current) => chooseClient(dialog, current),
    onNewWindowChange: (on) => saveNewWindow(dialog, on),
    account: accountSettings(),
  });
  if (dialog !== null) {
    await Promise.all([showClient(dialog), showOptions(dialog)]);
  }
}

async function readOptions(dialog) {
  try {
    return await callCommand('get_client_options');
  } catch (error) {
    dialog.showError(`설정을 확인하지 못했습니다: ${error}`);
    return null;
  }
}

async function showOptions(dialog) {
  const options = await readOptions(dialog);
  if (options !== null) {
    dialog.showOptions(options);
  }
}

// Resolves with the setting in use: a change that could not be saved may still be in use for
// this run, or not at all.
async function saveNewWindow(dialog, on) {
  try {
    await callCommand('set_client_options', { newWindowPerConnection: on });
    dialog.showError(null);
    return on;
  } catch (error) {
    dialog.showError(String(error));
  }
  return (await readOptions(dialog))?.newWindowPerConnection;
}

async function showClient(dialog) {
  try {
    dialog.showClient(await callCommand('get_rustdesk_path'));
  } catch (error) {
    dialog.showError(`경로를 확인하지 못했습니다: ${error}`);
  }
}

async function chooseClient(dialog, current) {
  let path;
  try {
    path = await callCommand('choose_rustdesk_path', current == null ? {} : { current });
  } catch (error) {
    dialog.showError(`파일 선택 창을 열지 못했습니다: ${error}`);
    return;
  }
  // The operator closed the chooser without a file.
  if (path == null) {
    return;
  }
  try {
    await callCommand('set_rustdesk_path', { path });
    dialog.showError(null);
  } catch (error) {
    dialog.showError(String(error));
  }
  // A choice that could not be saved is still in use for this run.
  await showClient(dialog);
}
