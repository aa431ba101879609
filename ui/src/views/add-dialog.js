import { escapeHtml } from '../escape.js';
import { openModal } from './modal-frame.js';
import { attachTagField, enterWithTagField, tagFieldMarkup } from './tag-field.js';

const REQUIRED_FIELDS = '이름과 RustDesk ID는 필수 입력 항목입니다.';
export const SAME_ID = '이미 목록에 있는 ID입니다: ';

// The add dialog, or with `record` the same dialog for editing that PC: filled in with its
// fields but the password, which stays empty for "keep it" unless a new one is typed or
// 비밀번호 지우기 is ticked.
function dialogMarkup(record) {
  const editing = record !== null;
  const value = (text) => (editing ? ` value="${escapeHtml(text)}"` : '');
  const autoConnect = editing ? record.auto_connect === true : true;
  return (
    `<div class="modal" role="dialog" aria-modal="true" aria-labelledby="add-title">` +
    `<h2 id="add-title">${editing ? 'PC 편집' : '원격 PC 추가'}</h2>` +
    `<div class="form-group"><label for="add-name">이름</label>` +
    `<input type="text" id="add-name" placeholder="예: 사무실 PC, 서버실"${value(record?.name)}></div>` +
    `<div class="form-group"><label for="add-rustdesk-id">RustDesk ID</label>` +
    `<input type="text" id="add-rustdesk-id" placeholder="예: 123 456 789" aria-describedby="add-rustdesk-id-warning"` +
    `${value(record?.rustdesk_id)}>` +
    `<div id="add-rustdesk-id-warning" class="field-warning" role="alert"></div></div>` +
    `<div class="form-group"><label for="add-password">비밀번호</label>` +
    `<input type="password" id="add-password" placeholder="${editing ? '비워 두면 그대로 둡니다' : '선택사항'}"></div>` +
    (editing
      ? `<div class="form-group checkbox-group">` +
        `<input type="checkbox" id="add-clear-password">` +
        `<label for="add-clear-password">비밀번호 지우기</label></div>`
      : '') +
    tagFieldMarkup('add') +
    `<div class="form-group checkbox-group">` +
    `<input type="checkbox" id="add-auto-connect"${autoConnect ? ' checked' : ''}>` +
    `<label for="add-auto-connect">연결 끊김 시 자동 재연결</label></div>` +
    `<div id="add-error" class="form-error" role="alert"></div>` +
    `<div class="modal-actions">` +
    `<button id="add-cancel">취소</button>` +
    `<button id="add-submit" class="btn-primary">${editing ? '저장' : 'PC 추가'}</button>` +
    `</div>` +
    `</div>`
  );
}

const blanksRemoved = (text) => text.replace(/\s+/g, '');

// At most one dialog is open.
let openDialog = null;

// `onSubmit({ name, rustdeskId, password, clearPassword, autoConnect, tags })` adds or saves the PC;
// the dialog closes when its promise resolves and shows the failure's text when it rejects,
// keeping what was typed. While it is pending further submits are dropped, so a double click
// or a held Enter adds one PC. `holderOf(rustdeskId)` names another PC with that ID, or gives
// null: such an ID is said under its field and goes only on a second press. `suggestions`: the
// tags in use, offered in the tag field.
export function openAddDialog({ onSubmit, record = null, holderOf = () => null, suggestions = [] }) {
  if (openDialog !== null) {
    openDialog.focus();
    return;
  }
  let pending = false;
  let tagField = null;
  // The ID, blanks removed, that the operator has been told is in the list already.
  let warnedId = null;

  const showWarning = (text) => {
    frame.part('add-rustdesk-id-warning').textContent = text;
  };
  const showError = (text) => {
    frame.part('add-error').textContent = text;
  };

  const submit = () => {
    if (pending) {
      return;
    }
    const name = frame.part('add-name').value.trim();
    const rustdeskId = frame.part('add-rustdesk-id').value.trim();
    const password = frame.part('add-password').value;
    const clearPassword = record !== null && frame.part('add-clear-password').checked;
    const autoConnect = frame.part('add-auto-connect').checked;
    const tags = tagField.tags();
    if (tagField.hasRefusal()) {
      return;
    }
    if (name === '' || rustdeskId === '') {
      window.alert(REQUIRED_FIELDS);
      return;
    }
    const holder = holderOf(rustdeskId);
    if (holder !== null && warnedId !== blanksRemoved(rustdeskId)) {
      warnedId = blanksRemoved(rustdeskId);
      showWarning(`${SAME_ID}${holder}`);
      return;
    }
    pending = true;
    showError('');
    Promise.resolve(
      onSubmit({
        name,
        rustdeskId,
        password: password === '' || clearPassword ? null : password,
        clearPassword,
        autoConnect,
        tags,
      }),
    )
      .then(frame.close, (error) => showError(String(error)))
      .finally(() => {
        pending = false;
      });
  };

  const frame = openModal(dialogMarkup(record), {
    focusFirst: (part) => part('add-name').focus(),
    onEnter: enterWithTagField(() => tagField, submit),
    onClose: () => {
      openDialog = null;
    },
  });
  tagField = attachTagField(frame, 'add', { tags: record?.tags ?? [], suggestions });
  // Another ID needs its own warning.
  frame.part('add-rustdesk-id').addEventListener('input', () => {
    if (warnedId !== null && warnedId !== blanksRemoved(frame.part('add-rustdesk-id').value.trim())) {
      warnedId = null;
      showWarning('');
    }
  });
  if (record !== null) {
    const passwordField = frame.part('add-password');
    frame.part('add-clear-password').addEventListener('change', (event) => {
      passwordField.disabled = event.target.checked;
      if (event.target.checked) {
        passwordField.value = '';
      }
    });
  }
  frame.part('add-cancel').addEventListener('click', frame.close);
  frame.part('add-submit').addEventListener('click', submit);
  openDialog = frame;
}

// A sign-out ends what the dialog was for.
export function closeAddDialog() {
  openDialog?.close();
}
