import { escapeHtml } from '../escape.js';
import { closeOnDimmedArea, keepTabInside } from './modal-frame.js';

const LOADING = '불러오는 중...';

const DIALOG_MARKUP =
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
  `<div id="settings-error" class="settings-error" hidden></div>` +
  `<div class="modal-actions">` +
  `<button id="settings-close" class="btn-primary">닫기</button>` +
  `</div>` +
  `</div>`;

// At most one dialog is open.
let openDialog = null;

// The settings dialog lives outside the mount element, like the add dialog, so redraws leave
// it alone. `onChoose(currentPath)` lets the operator pick another client; while its promise
// is pending further clicks are dropped. Returns { showClient, showError, close }, or null
// when the dialog was already open (it then only takes the focus back).
export function openSettingsDialog({ onChoose }) {
  if (openDialog !== null) {
    openDialog.focus();
    return null;
  }
  const opener = document.activeElement;
  const overlay = document.createElement('div');
  overlay.className = 'modal-overlay';
  overlay.innerHTML = DIALOG_MARKUP;
  const modal = overlay.firstElementChild;
  const part = (id) => overlay.querySelector(`#${id}`);
  const chooseButton = part('settings-choose');
  let currentPath = null;

  const focus = () => chooseButton.focus();

  const close = () => {
    if (openDialog !== dialog) {
      return;
    }
    openDialog = null;
    document.removeEventListener('keydown', onKey, true);
    const hadFocus = overlay.contains(document.activeElement);
    overlay.remove();
    if (hadFocus && opener instanceof HTMLElement && opener !== document.body && opener.isConnected) {
      opener.focus();
    }
  };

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
        if (openDialog === dialog && !overlay.contains(document.activeElement)) {
          focus();
        }
      });
  };

  const onKey = (event) => {
    if (event.key === 'Tab') {
      keepTabInside(modal, event);
      return;
    }
    if (event.isComposing) {
      return;
    }
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
      return;
    }
    // A held key repeats its keydown, and on a focused button each one is a click.
    if (event.key === 'Enter' && event.repeat && overlay.contains(event.target)) {
      event.preventDefault();
    }
  };

  closeOnDimmedArea(overlay, close);
  part('settings-close').addEventListener('click', close);
  chooseButton.addEventListener('click', choose);
  document.addEventListener('keydown', onKey, true);

  const dialog = { focus, close, showClient, showError };
  openDialog = dialog;
  document.body.append(overlay);
  setTimeout(() => {
    if (overlay.isConnected) {
      focus();
    }
  }, 50);
  return dialog;
}

// A sign-out ends the operator's work on the screen, this dialog's included.
export function closeSettingsDialog() {
  openDialog?.close();
}
