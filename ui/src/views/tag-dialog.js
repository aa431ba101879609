import { escapeHtml } from '../escape.js';
import { openModal } from './modal-frame.js';
import { attachTagField, enterWithTagField, tagFieldMarkup } from './tag-field.js';

let openDialog = null;

// "태그 추가" or "태그 제거" for the PCs selected: `onSubmit(tags)` closes the dialog when its
// promise resolves and shows the failure's text when it rejects.
export function openTagDialog({ removing, count, suggestions, onSubmit }) {
  if (openDialog !== null) {
    openDialog.focus();
    return;
  }
  const title = removing ? '태그 제거' : '태그 추가';
  const markup =
    `<div class="modal" role="dialog" aria-modal="true" aria-labelledby="bulk-tag-title">` +
    `<h2 id="bulk-tag-title">${title}</h2>` +
    `<p class="modal-text">${escapeHtml(`선택한 PC ${count}대`)}</p>` +
    tagFieldMarkup('bulk', removing ? '뺄 태그' : '붙일 태그') +
    `<div id="bulk-tag-error" class="form-error" role="alert"></div>` +
    `<div class="modal-actions">` +
    `<button id="bulk-tag-cancel">취소</button>` +
    `<button id="bulk-tag-submit" class="btn-primary">${removing ? '제거' : '추가'}</button>` +
    `</div></div>`;
  let pending = false;
  let field = null;
  const submit = () => {
    if (pending) {
      return;
    }
    const tags = field.tags();
    if (field.hasRefusal()) {
      return;
    }
    if (tags.length === 0) {
      frame.part('bulk-tag-error').textContent = '태그를 하나 이상 입력하세요.';
      return;
    }
    pending = true;
    frame.part('bulk-tag-error').textContent = '';
    Promise.resolve(onSubmit(tags))
      .then(frame.close, (error) => {
        frame.part('bulk-tag-error').textContent = String(error);
      })
      .finally(() => {
        pending = false;
      });
  };
  const frame = openModal(markup, {
    focusFirst: (part) => part('bulk-tags').focus(),
    onEnter: enterWithTagField(() => field, submit),
    onClose: () => {
      openDialog = null;
    },
  });
  field = attachTagField(frame, 'bulk', { suggestions });
  frame.part('bulk-tag-cancel').addEventListener('click', frame.close);
  frame.part('bulk-tag-submit').addEventListener('click', submit);
  openDialog = frame;
}

export function closeTagDialog() {
  openDialog?.close();
}
