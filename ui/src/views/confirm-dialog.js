import { escapeHtml } from '../escape.js';
import { openModal } from './modal-frame.js';

// At most one question is open.
let openDialog = null;

// Asks `text` with the buttons `confirmLabel` and "취소". The focus starts on "취소", so that
// an Enter pressed out of habit removes nothing. `onConfirm()` runs once, after the dialog has
// closed.
export function openConfirmDialog({ text, confirmLabel, onConfirm }) {
  if (openDialog !== null) {
    openDialog.focus();
    return;
  }
  const markup =
    `<div class="modal confirm-modal" role="alertdialog" aria-modal="true" aria-labelledby="confirm-text">` +
    `<p id="confirm-text" class="confirm-text">${escapeHtml(text)}</p>` +
    `<div class="modal-actions">` +
    `<button id="confirm-cancel">취소</button>` +
    `<button id="confirm-ok" class="btn-danger">${escapeHtml(confirmLabel)}</button>` +
    `</div>` +
    `</div>`;
  const frame = openModal(markup, {
    focusFirst: (part) => part('confirm-cancel').focus(),
    onClose: () => {
      openDialog = null;
    },
  });
  let answered = false;
  frame.part('confirm-cancel').addEventListener('click', frame.close);
  frame.part('confirm-ok').addEventListener('click', () => {
    if (answered) {
      return;
    }
    answered = true;
    frame.close();
    onConfirm();
  });
  openDialog = frame;
}

// A sign-out ends the question too.
export function closeConfirmDialog() {
  openDialog?.close();
}
