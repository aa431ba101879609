import { openModal } from './modal-frame.js';

const DIALOG_MARKUP =
  `<div class="modal close-dialog" role="alertdialog" aria-modal="true" aria-labelledby="close-question">` +
  `<p id="close-question"></p>` +
  `<div class="modal-actions">` +
  `<button id="close-cancel">취소</button>` +
  `<button id="close-confirm" class="btn-danger">닫기</button>` +
  `</div>` +
  `</div>`;

function questionText(running) {
  const count = Number.isSafeInteger(running) && running > 0 ? running : 1;
  return `실행 중인 연결 ${count}개가 종료됩니다. 닫을까요?`;
}

// At most one question is open; asking again while it is shows the newer count.
let openDialog = null;

// Asks whether to close the window while `running` sessions would end. `onConfirm()` closes
// it; it runs once however often "닫기" is pressed, and the dialog closes when it settles.
export function openCloseDialog(running, { onConfirm }) {
  if (openDialog !== null) {
    openDialog.part('close-question').textContent = questionText(running);
    openDialog.focus();
    return;
  }
  let pending = false;
  const frame = openModal(DIALOG_MARKUP, {
    // The safe answer is the one a stray Enter gives.
    focusFirst: (part) => part('close-cancel').focus(),
    onClose: () => {
      openDialog = null;
    },
  });
  frame.part('close-question').textContent = questionText(running);
  frame.part('close-cancel').addEventListener('click', frame.close);
  frame.part('close-confirm').addEventListener('click', () => {
    if (pending) {
      return;
    }
    pending = true;
    Promise.resolve()
      .then(onConfirm)
      .catch(() => {})
      .finally(frame.close);
  });
  openDialog = frame;
}
