import { openModal } from './modal-frame.js';

const DIALOG_MARKUP =
  `<div class="modal" role="dialog" aria-modal="true" aria-labelledby="csv-export-title">` +
  `<h2 id="csv-export-title">CSV로 내보내기</h2>` +
  `<p class="settings-hint">PC 목록을 스프레드시트에서 열 수 있는 CSV 파일로 저장합니다.</p>` +
  `<div class="checkbox-group import-option">` +
  `<input type="checkbox" id="csv-export-passwords" aria-describedby="csv-export-passwords-hint">` +
  `<label for="csv-export-passwords" class="settings-option">비밀번호 포함</label>` +
  `</div>` +
  `<p id="csv-export-passwords-hint" class="settings-hint">비밀번호가 암호화되지 않은 채로 파일에 적힙니다.</p>` +
  `<div id="csv-export-error" class="form-error" role="alert"></div>` +
  `<div class="modal-actions">` +
  `<button id="csv-export-cancel">취소</button>` +
  `<button id="csv-export-submit" class="btn-primary">저장할 곳 선택...</button>` +
  `</div>` +
  `</div>`;

// At most one dialog is open.
let openDialog = null;

// Asks whether the export holds the passwords, then `onExport(passwords)`, which resolves true
// once the file is written (the dialog closes), false when the operator cancelled the choice
// of a place (it stays open), and rejects with the failure, which it shows. While it is
// pending further presses are dropped.
export function openCsvExportDialog({ onExport }) {
  if (openDialog !== null) {
    openDialog.focus();
    return;
  }
  const frame = openModal(DIALOG_MARKUP, {
    focusFirst: (part) => part('csv-export-submit').focus(),
    onClose: () => {
      openDialog = null;
    },
  });
  const { part } = frame;
  const submit = part('csv-export-submit');
  part('csv-export-cancel').addEventListener('click', frame.close);
  submit.addEventListener('click', () => {
    if (submit.disabled) {
      return;
    }
    submit.disabled = true;
    part('csv-export-error').textContent = '';
    Promise.resolve(onExport(part('csv-export-passwords').checked))
      .then(
        (written) => {
          if (written) {
            frame.close();
          }
        },
        (failure) => {
          part('csv-export-error').textContent = `내보내지 못했습니다: ${failure}`;
        },
      )
      .finally(() => {
        submit.disabled = false;
        if (openDialog === frame && !frame.contains(document.activeElement)) {
          frame.focus();
        }
      });
  });
  openDialog = frame;
}

export function closeCsvExportDialog() {
  openDialog?.close();
}
