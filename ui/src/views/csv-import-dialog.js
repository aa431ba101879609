import { escapeHtml } from '../escape.js';
import { openModal } from './modal-frame.js';

// The rows a report lists, each "줄 N: ...".
function rowsMarkup(id, label, rows) {
  if (rows.length === 0) {
    return '';
  }
  const items = rows.map(({ line, text }) => `<li>줄 ${escapeHtml(line)}: ${escapeHtml(text)}</li>`).join('');
  return (
    `<div class="import-group">` +
    `<div class="settings-label" id="${id}-label">${label} ${rows.length}개</div>` +
    `<ul id="${id}" class="import-rows" tabindex="0" aria-labelledby="${id}-label">${items}</ul>` +
    `</div>`
  );
}

function summaryText({ added, updated }, update) {
  if (added + updated === 0) {
    return '가져올 PC가 없습니다.';
  }
  const parts = [`새 PC ${added}개를 추가합니다`];
  if (update && updated > 0) {
    parts.push(`이미 있는 PC ${updated}개를 갱신합니다`);
  }
  return `${parts.join(', ')}.`;
}

// What an import of the file would do, as the back end's dry run answered it.
function reportMarkup(report, update) {
  return (
    `<p id="csv-import-summary" class="confirm-text">${escapeHtml(summaryText(report, update))}</p>` +
    rowsMarkup(
      'csv-import-refused',
      '가져올 수 없는 줄',
      report.refused.map(({ line, reason }) => ({ line, text: reason })),
    ) +
    rowsMarkup(
      'csv-import-duplicates',
      update ? '같은 파일에 다시 나오는 RustDesk ID' : '이미 목록에 있어 건너뛰는 RustDesk ID',
      report.duplicates.map(({ line, id }) => ({ line, text: id })),
    )
  );
}

// At most one dialog is open.
let openDialog = null;

// Shows what importing `fileName` would do (`report`, the dry run's answer) and asks before it
// goes ahead. `offerUpdate` shows the choice to update the PCs the list holds instead of
// skipping them; each change asks `onUpdateChange(update)` for the report of that choice, and
// only the newest answer is shown. `onImport(update)` imports: the dialog closes when it
// resolves and shows its failure when it rejects. With `error` (the file could not be read) it
// only says so.
export function openCsvImportDialog({ fileName, report, error, offerUpdate, onUpdateChange, onImport }) {
  if (openDialog !== null) {
    openDialog.focus();
    return;
  }
  const usable = error == null;
  const markup =
    `<div class="modal import-modal" role="dialog" aria-modal="true" aria-labelledby="csv-import-title" ` +
    `aria-describedby="csv-import-file">` +
    `<h2 id="csv-import-title">CSV 가져오기</h2>` +
    `<div id="csv-import-file" class="settings-path">${escapeHtml(fileName)}</div>` +
    `<div id="csv-import-report" class="import-report">${usable ? reportMarkup(report, false) : ''}</div>` +
    (usable && offerUpdate
      ? `<div class="checkbox-group import-option">` +
        `<input type="checkbox" id="csv-import-update">` +
        `<label for="csv-import-update" class="settings-option">이미 있는 PC를 파일의 내용으로 갱신</label>` +
        `</div>`
      : '') +
    `<div id="csv-import-error" class="form-error" role="alert">${usable ? '' : escapeHtml(error)}</div>` +
    `<div class="modal-actions">` +
    (usable
      ? `<button id="csv-import-cancel">취소</button>` +
        `<button id="csv-import-submit" class="btn-primary">가져오기</button>`
      : `<button id="csv-import-cancel">닫기</button>`) +
    `</div>` +
    `</div>`;
  const frame = openModal(markup, {
    focusFirst: (part) => (part('csv-import-submit') ?? part('csv-import-cancel')).focus(),
    onClose: () => {
      openDialog = null;
    },
  });
  const { part } = frame;
  part('csv-import-cancel').addEventListener('click', frame.close);
  openDialog = frame;
  if (!usable) {
    return;
  }

  const submit = part('csv-import-submit');
  const updateBox = part('csv-import-update');
  let shown = report;
  let asking = 0;
  let pending = false;
  const update = () => updateBox?.checked === true;
  const settle = () => {
    submit.disabled = pending || asking > 0 || shown.added + shown.updated === 0;
  };
  settle();

  let changes = 0;
  updateBox?.addEventListener('change', () => {
    const change = ++changes;
    const wanted = update();
    asking += 1;
    settle();
    Promise.resolve(onUpdateChange(wanted))
      .then(
        (answer) => {
          if (change === changes) {
            shown = answer;
            part('csv-import-report').innerHTML = reportMarkup(answer, wanted);
            part('csv-import-error').textContent = '';
          }
        },
        (failure) => {
          if (change === changes) {
            part('csv-import-error').textContent = String(failure);
          }
        },
      )
      .finally(() => {
        asking -= 1;
        settle();
      });
  });

  submit.addEventListener('click', () => {
    if (submit.disabled) {
      return;
    }
    pending = true;
    settle();
    Promise.resolve(onImport(update()))
      .then(frame.close, (failure) => {
        part('csv-import-error').textContent = `가져오지 못했습니다: ${failure}`;
      })
      .finally(() => {
        pending = false;
        if (openDialog === frame) {
          settle();
        }
      });
  });
}

// A sign-out ends the operator's work on the screen, this dialog's included.
export function closeCsvImportDialog() {
  openDialog?.close();
}
