import { openModal } from './modal-frame.js';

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

// At most one dialog is open.
let openDialog = null;

// `onSubmit({ name, rustdeskId, password, autoConnect })` adds the PC; the dialog closes when
// its promise resolves and stays as it is when it rejects. While it is pending further submits
// are dropped, so a double click or a held Enter adds one PC.
export function openAddDialog({ onSubmit }) {
  if (openDialog !== null) {
    openDialog.focus();
    return;
  }
  let pending = false;
  const submit = () => {
    if (pending) {
      return;
    }
    const name = frame.part('add-name').value.trim();
    const rustdeskId = frame.part('add-rustdesk-id').value.trim();
    const password = frame.part('add-password').value;
    const autoConnect = frame.part('add-auto-connect').checked;
    if (name === '' || rustdeskId === '') {
      window.alert(REQUIRED_FIELDS);
      return;
    }
    pending = true;
    Promise.resolve(onSubmit({ name, rustdeskId, password: password === '' ? null : password, autoConnect }))
      .then(frame.close, () => {})
      .finally(() => {
        pending = false;
      });
  };

  const frame = openModal(DIALOG_MARKUP, {
    focusFirst: (part) => part('add-name').focus(),
    onEnter: (event) => {
      if (event.target instanceof HTMLInputElement) {
        event.preventDefault();
        submit();
      }
    },
    onClose: () => {
      openDialog = null;
    },
  });
  frame.part('add-cancel').addEventListener('click', frame.close);
  frame.part('add-submit').addEventListener('click', submit);
  openDialog = frame;
}

// A sign-out ends what the dialog was for.
export function closeAddDialog() {
  openDialog?.close();
}
