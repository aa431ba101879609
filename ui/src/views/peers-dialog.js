import { escapeHtml } from '../escape.js';
import { openModal } from './modal-frame.js';

// Host name, user and system, where the client stored them.
function detailsOf({ username, hostname, platform }) {
  const where = [username, hostname].filter(Boolean).join('@');
  return [where, platform].filter(Boolean).join(' · ');
}

function peerRow(peer, index) {
  const box = `peer-${index}`;
  const details = detailsOf(peer);
  return (
    `<li class="peer-row${peer.in_list ? ' in-list' : ''}">` +
    `<input type="checkbox" id="${box}" data-id="${escapeHtml(peer.id)}"` +
    `${peer.in_list ? ' disabled' : ' checked'} aria-describedby="${box}-about">` +
    `<label for="${box}"><span class="peer-name">${escapeHtml(peer.name)}</span>` +
    `<span id="${box}-about" class="peer-about">${escapeHtml(peer.id)}` +
    (details ? ` · ${escapeHtml(details)}` : '') +
    (peer.in_list ? ' · 이미 목록에 있음' : '') +
    `</span></label>` +
    `</li>`
  );
}

function listMarkup(peers) {
  if (peers.length === 0) {
    return `<p class="confirm-text">RustDesk에 저장된 PC가 없습니다.</p>`;
  }
  return `<ul id="peers-list" class="peer-rows" aria-label="RustDesk에 저장된 PC">${peers.map(peerRow).join('')}</ul>`;
}

// At most one dialog is open.
let openDialog = null;

// The PCs the installed client remembers, each with a check box: those the list holds already
// are marked and cannot be ticked, the others start ticked. `onAdd(ids)` adds the ticked ones;
// the dialog closes when it resolves and shows its failure when it rejects. With `error` (the
// client's PCs could not be read) it only says so.
export function openPeersDialog({ peers, error, onAdd }) {
  if (openDialog !== null) {
    openDialog.focus();
    return;
  }
  const usable = error == null && peers.length > 0;
  const markup =
    `<div class="modal peers-modal" role="dialog" aria-modal="true" aria-labelledby="peers-title">` +
    `<h2 id="peers-title">RustDesk에서 가져오기</h2>` +
    (error == null ? listMarkup(peers) : '') +
    `<div id="peers-error" class="form-error" role="alert">${error == null ? '' : escapeHtml(error)}</div>` +
    `<div class="modal-actions">` +
    (usable
      ? `<button id="peers-cancel">취소</button><button id="peers-submit" class="btn-primary">선택한 PC 추가</button>`
      : `<button id="peers-cancel">닫기</button>`) +
    `</div>` +
    `</div>`;
  const frame = openModal(markup, {
    focusFirst: (part) => (part('peers-submit') ?? part('peers-cancel')).focus(),
    onClose: () => {
      openDialog = null;
    },
  });
  const { part } = frame;
  part('peers-cancel').addEventListener('click', frame.close);
  openDialog = frame;
  if (!usable) {
    return;
  }
  const submit = part('peers-submit');
  const boxes = [...part('peers-list').querySelectorAll('input[type="checkbox"]')];
  const ticked = () => boxes.filter((box) => box.checked && !box.disabled).map((box) => box.dataset.id);
  let pending = false;
  const settle = () => {
    submit.disabled = pending || ticked().length === 0;
  };
  settle();
  part('peers-list').addEventListener('change', settle);
  submit.addEventListener('click', () => {
    if (submit.disabled) {
      return;
    }
    pending = true;
    settle();
    Promise.resolve(onAdd(ticked()))
      .then(frame.close, (failure) => {
        part('peers-error').textContent = `추가하지 못했습니다: ${failure}`;
      })
      .finally(() => {
        pending = false;
        if (openDialog === frame) {
          settle();
        }
      });
  });
}

export function closePeersDialog() {
  openDialog?.close();
}
