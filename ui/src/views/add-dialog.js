import { addConnection } from '../actions.js';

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

// The dialog lives outside the mount element, so rebuilds of the screen leave it and what
// was typed into it alone.
export function showAddModal() {
  const overlay = document.createElement('div');
  overlay.className = 'modal-overlay';
  overlay.innerHTML = DIALOG_MARKUP;
  document.body.append(overlay);

  const field = (id) => overlay.querySelector(`#${id}`);
  overlay.addEventListener('click', (event) => {
    if (event.target === overlay) {
      overlay.remove();
    }
  });
  field('add-cancel').addEventListener('click', () => overlay.remove());
  field('add-submit').addEventListener('click', () => {
    const name = field('add-name').value.trim();
    const rustdeskId = field('add-rustdesk-id').value.trim();
    const password = field('add-password').value;
    const autoConnect = field('add-auto-connect').checked;
    if (name === '' || rustdeskId === '') {
      window.alert(REQUIRED_FIELDS);
      return;
    }
    // A failed add keeps the dialog open with what was typed.
    addConnection(name, rustdeskId, password === '' ? null : password, autoConnect).then(
      () => overlay.remove(),
      () => {},
    );
  });
  setTimeout(() => {
    const name = field('add-name');
    if (name && name.isConnected) {
      name.focus();
    }
  }, 50);
}
