import { closeOnDimmedArea, keepTabInside } from './modal-frame.js';

const REQUIRED_FIELDS = '이름과 RustDesk ID는 필수 입력 항목입니다.';

const DIALOG_MARKUP =
  `<div class="modal">` +
  `<h2>원격 PC 추가</h2>` +
  `<div class="form-group"><label for="add-name">이름</label>` +
  `<input type="text" id="add-name" placeholder="예: 사무실 PC, 서버실"></div>` +
  `<div class="form-group"><label for="add-rustdesk-id">RustDesk ID</label>` +
  `<input type="text" id="add-rustdesk-id" placeholder="예: 123 456 789"></div>` +
  `<div class="form-group"><label for="add-password">비밀번호</label>` +
  `<input type="password" id="add-password" placeholder="선택사항"></div>` +
  `<div class="form-group checkbox-group">` +
  `<input type="checkbox" id="add-auto-connect" checked>` +
  `<label for="add-auto-connect">연결 끊김 시 자동 재연결</label></div>` +
  `<div class="modal-actions">` +
  `<button id="add-cancel">취소</button>` +
  `<button id="add-submit" class="btn-primary">PC 추가</button>` +
  `</div>` +
  `</div>`;

// At most one dialog is open: { close, focusName }.
let openDialog = null;

// The dialog lives outside the mount element, so redraws of the screen leave it and what was
// typed into it alone. `onSubmit({ name, rustdeskId, password, autoConnect })` adds the PC;
// the dialog closes when its promise resolves and stays as it is when it rejects. While it is
// pending further submits are dropped, so a double click or a held Enter adds one PC.
export function openAddDialog({ onSubmit }) {
  if (openDialog !== null) {
    openDialog.focusName();
    return;
  }
  const opener = document.activeElement;
  const overlay = document.createElement('div');
  overlay.className = 'modal-overlay';
  overlay.innerHTML = DIALOG_MARKUP;
  const modal = overlay.firstElementChild;
  const field = (id) => overlay.querySelector(`#${id}`);

  const focusName = () => field('add-name').focus();

  const close = () => {
    if (openDialog !== dialog) {
      return;
    }
    openDialog = null;
    document.removeEventListener('keydown', onKey, true);
    const hadFocus = overlay.contains(document.activeElement);
    overlay.remove();
    // Back to where the operator was, when that is still on the screen.
    if (hadFocus && opener instanceof HTMLElement && opener !== document.body && opener.isConnected) {
      opener.focus();
    }
  };

  let pending = false;
  const submit = () => {
    if (pending) {
      return;
    }
    const name = field('add-name').value.trim();
    const rustdeskId = field('add-rustdesk-id').value.trim();
    const password = field('add-password').value;
    const autoConnect = field('add-auto-connect').checked;
    if (name === '' || rustdeskId === '') {
      window.alert(REQUIRED_FIELDS);
      return;
    }
    pending = true;
    Promise.resolve(onSubmit({ name, rustdeskId, password: password === '' ? null : password, autoConnect }))
      .then(close, () => {})
      .finally(() => {
        pending = false;
      });
  };

  const onKey = (event) => {
    if (event.key === 'Tab') {
      keepTabInside(modal, event);
      return;
    }
    // Keys that end a Korean syllable's composition belong to the input method.
    if (event.isComposing) {
      return;
    }
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
      return;
    }
    if (event.key !== 'Enter' || !overlay.contains(event.target)) {
      return;
    }
    // A held key repeats its keydown, and on a focused button each one is a click.
    if (event.repeat) {
      event.preventDefault();
      return;
    }
    if (event.target instanceof HTMLInputElement) {
      event.preventDefault();
      submit();
    }
  };

  closeOnDimmedArea(overlay, close);
  field('add-cancel').addEventListener('click', close);
  field('add-submit').addEventListener('click', submit);
  document.addEventListener('keydown', onKey, true);

  const dialog = { close, focusName };
  openDialog = dialog;
  document.body.append(overlay);
  setTimeout(() => {
    if (overlay.isConnected) {
      focusName();
    }
  }, 50);
}

// A sign-out ends what the dialog was for.
export function closeAddDialog() {
  openDialog?.close();
}
