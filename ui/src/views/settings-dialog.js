import { escapeHtml } from '../escape.js';
import { accountPanelMarkup, wireAccountPanel } from './account-panel.js';
import { openModal } from './modal-frame.js';

const LOADING = '불러오는 중...';

const dialogMarkup = (account) =>
  `<div class="modal settings-modal" role="dialog" aria-modal="true" aria-labelledby="settings-title">` +
  `<h2 id="settings-title">설정</h2>` +
  `<div class="settings-group">` +
  `<div class="settings-label">Halvorin 실행 파일</div>` +
  `<div id="settings-path" class="settings-path">${LOADING}</div>` +
  `<div class="settings-row">` +
  `<span id="settings-status" class="settings-status"></span>` +
  `<button id="settings-choose">다른 파일 선택...</button>` +
  `</div>` +
  `<p class="settings-hint">원격 연결과 파일 전송에 사용하는 프로그램입니다. ` +
  `선택한 파일은 다음 실행 때도 사용됩니다.</p>` +
  `</div>` +
  `<div class="settings-group">` +
  `<div class="checkbox-group">` +
  `<input type="checkbox" id="settings-new-window" checked aria-describedby="settings-new-window-hint">` +
  `<label for="settings-new-window" class="settings-option">연결마다 새 창으로 열기</label>` +
  `</div>` +
  `<p id="settings-new-window-hint" class="settings-hint">원격 제어를 여러 PC에 연결할 때 ` +
  `한 창의 탭으로 모으지 않고 PC마다 창을 따로 엽니다.</p>` +
  `</div>` +
  (account === null ? '' : accountPanelMarkup(account.username)) +
  `<div id="settings-error" class="settings-error" role="alert" hidden></div>` +
  `<div class="modal-actions">` +
  `<button id="settings-close" class="btn-primary">닫기</button>` +
  `</div>` +
  `</div>`;

// At most one dialog is open.
let openDialog = null;

// `onChoose(currentPath)` lets the operator pick another client; while its promise
// is pending further clicks are dropped. `onNewWindowChange(on)` saves the check box's state
// and resolves with the state in use afterwards (undefined when unknown); changes are saved one
// after the other, in the order made. `account` is null while nobody is signed in, else
// { username, actions } for the account's part (account-panel.js). Returns { showClient,
// showOptions, showError, close }, or null when the dialog was already open (it then only
// takes the focus back).
export function openSettingsDialog({ onChoose, onNewWindowChange, account = null }) {
  if (openDialog !== null) {
    openDialog.focus();
    return null;
  }
  const frame = openModal(dialogMarkup(account), {
    focusFirst: (part) => part('settings-choose').focus(),
    onClose: () => {
      openDialog = null;
    },
  });
  const { part } = frame;
  const chooseButton = part('settings-choose');
  let currentPath = null;

  // { path, exists } as the back end answers it.
  const showClient = ({ path, exists }) => {
    currentPath = path;
    part('settings-path').textContent = path;
    part('settings-path').title = path;
    const status = part('settings-status');
    status.className = `settings-status ${exists ? 'found' : 'missing'}`;
    status.innerHTML =
      `<span class="status-indicator ${exists ? 'connected' : 'error'}"></span>` +
      escapeHtml(exists ? '파일 확인됨' : '파일을 찾을 수 없습니다');
  };

  // A change the operator made is not undone by an answer that was on its way before it, and
  // only the last change's answer is shown.
  const newWindowBox = part('settings-new-window');
  let changesMade = 0;
  let saving = Promise.resolve();

  // { newWindowPerConnection } as the back end answers it.
  const showOptions = ({ newWindowPerConnection }) => {
    if (changesMade === 0) {
      newWindowBox.checked = newWindowPerConnection;
    }
  };

  newWindowBox.addEventListener('change', () => {
    const on = newWindowBox.checked;
    changesMade += 1;
    const change = changesMade;
    saving = saving
      .then(() => onNewWindowChange(on))
      .then((inUse) => {
        if (change === changesMade && typeof inUse === 'boolean') {
          newWindowBox.checked = inUse;
        }
      })
      .catch(() => {});
  });

  // A text, or null to clear the line.
  const showError = (text) => {
    const line = part('settings-error');
    line.textContent = text ?? '';
    line.hidden = text == null;
  };

  let pending = false;
  const choose = () => {
    if (pending) {
      return;
    }
    pending = true;
    chooseButton.disabled = true;
    Promise.resolve(onChoose(currentPath))
      .catch(() => {})
      .finally(() => {
        pending = false;
        chooseButton.disabled = false;
        if (openDialog === dialog && !frame.contains(document.activeElement)) {
          frame.focus();
        }
      });
  };

  part('settings-close').addEventListener('click', frame.close);
  chooseButton.addEventListener('click', choose);

  const dialog = { focus: frame.focus, close: frame.close, showClient, showOptions, showError };
  openDialog = dialog;
  if (account !== null) {
    wireAccountPanel(part, account.username, account.actions, () => openDialog === dialog);
  }
  return dialog;
}

// A sign-out ends the operator's work on the screen, this dialog's included.
export function closeSettingsDialog() {
  openDialog?.close();
}
