import { escapeHtml } from '../escape.js';
import { qrCodeSvg } from './qr-code.js';

// The account's part of the settings dialog: the name signed in, and one form at a time for
// a new password, the second step of the sign-in and the deletion of the account.

export function accountPanelMarkup(username) {
  return (
    `<div class="settings-group" id="account-panel">` +
    `<div class="settings-label">계정</div>` +
    `<div class="account-name">${escapeHtml(username)}</div>` +
    `<div class="account-actions">` +
    `<button type="button" id="account-password-open">비밀번호 변경</button>` +
    `<button type="button" id="account-two-step-on">2단계 인증 켜기</button>` +
    `<button type="button" id="account-two-step-off">2단계 인증 끄기</button>` +
    `<button type="button" id="account-delete-open" class="btn-danger">계정 삭제</button>` +
    `</div>` +
    `<div id="account-form"></div>` +
    `<div id="account-message" class="account-message" role="status" hidden></div>` +
    `</div>`
  );
}

function field(id, label, { type = 'password', placeholder = '', autocomplete = 'off', extra = '' } = {}) {
  return (
    `<div class="form-group">` +
    `<label for="${id}">${label}</label>` +
    `<input type="${type}" id="${id}" autocomplete="${autocomplete}"` +
    (placeholder === '' ? '' : ` placeholder="${placeholder}"`) +
    `${extra}>` +
    `</div>`
  );
}

const CODE_FIELD = { type: 'text', autocomplete: 'one-time-code', extra: ' inputmode="numeric" spellcheck="false"' };

function formMarkup(id, body, submitId, submitText, { danger = false } = {}) {
  return (
    `<form id="${id}" class="account-form" novalidate>` +
    body +
    `<div id="account-form-error" class="settings-error" role="alert" hidden></div>` +
    `<div class="modal-actions">` +
    `<button type="button" id="account-form-cancel">취소</button>` +
    `<button type="submit" id="${submitId}" class="${danger ? 'btn-danger' : 'btn-primary'}">${submitText}</button>` +
    `</div>` +
    `</form>`
  );
}

const PASSWORD_FORM = formMarkup(
  'account-password-form',
  field('account-old-password', '현재 비밀번호', { autocomplete: 'current-password' }) +
    field('account-new-password', '새 비밀번호', { placeholder: '비밀번호 입력 (4자 이상)', autocomplete: 'new-password' }) +
    field('account-new-password-again', '새 비밀번호 확인', { autocomplete: 'new-password' }) +
    `<p class="settings-hint">바꾸면 다른 PC의 로그인은 모두 끝나고, 이 PC는 로그인한 채로 남습니다.</p>`,
  'account-password-submit',
  '변경',
);

function deleteForm(username) {
  return formMarkup(
    'account-delete-form',
    `<p class="settings-hint account-warning">계정과 계정에 저장된 PC 목록이 삭제되며 되돌릴 수 없습니다. ` +
      `이 PC의 목록은 그대로 남습니다.</p>` +
      field('account-delete-name', `확인을 위해 아이디 <b>${escapeHtml(username)}</b>을(를) 입력하세요`, {
        type: 'text',
        extra: ' spellcheck="false"',
      }) +
      field('account-delete-password', '비밀번호', { autocomplete: 'current-password' }),
    'account-delete-submit',
    '계정 삭제',
    { danger: true },
  );
}

// The secret is read out in groups of four, as authenticator apps show theirs.
function groupedSecret(secret) {
  return secret.replace(/(.{4})(?=.)/g, '$1 ');
}

function enableForm({ secret, otpauth_uri: uri }) {
  return formMarkup(
    'account-two-step-form',
    `<p class="settings-hint">인증 앱으로 QR 코드를 찍거나 아래 키를 입력한 다음, 앱이 보여 주는 6자리 코드를 입력하세요.</p>` +
      `<div class="account-qr">${qrCodeSvg(uri, '2단계 인증 QR 코드')}</div>` +
      `<div class="settings-label">키</div>` +
      `<div id="account-two-step-secret" class="settings-path">${escapeHtml(groupedSecret(secret))}</div>` +
      field('account-two-step-code', '인증 코드', CODE_FIELD),
    'account-two-step-submit',
    '켜기',
  );
}

const DISABLE_FORM = formMarkup(
  'account-two-step-off-form',
  field('account-two-step-off-password', '비밀번호', { autocomplete: 'current-password' }) +
    field('account-two-step-off-code', '인증 코드', { ...CODE_FIELD, placeholder: '인증 앱의 6자리 코드 또는 복구 코드' }),
  'account-two-step-off-submit',
  '끄기',
  { danger: true },
);

function recoveryCodesMarkup(codes) {
  return (
    `<div id="account-recovery" class="account-form">` +
    `<div class="settings-label">복구 코드</div>` +
    `<p class="settings-hint">인증 앱을 쓸 수 없을 때 인증 코드 대신 쓰는 코드입니다. 코드마다 한 번만 쓸 수 있고, ` +
    `지금 한 번만 보여 드리니 안전한 곳에 적어 두세요.</p>` +
    `<ol id="account-recovery-codes" class="account-recovery-codes">` +
    codes.map((code) => `<li>${escapeHtml(code)}</li>`).join('') +
    `</ol>` +
    `<div class="modal-actions"><button type="button" id="account-recovery-done" class="btn-primary">다 적어 두었습니다</button></div>` +
    `</div>`
  );
}

// `actions` does the requests; each resolves with { ok: true, value } or { ok: false, error }
// (the text to show):
//   changePassword(password, newPassword), deleteAccount(password), startTwoStep() (value:
//   { secret, otpauth_uri }), enableTwoStep(code) (value: the recovery codes),
//   disableTwoStep(password, code).
// `part(id)` finds an element of the dialog; `isOpen()` whether the dialog still is.
export function wireAccountPanel(part, username, actions, isOpen) {
  const formPlace = part('account-form');
  // Counts the forms drawn, so that an answer for a form that was replaced meanwhile is let go.
  let drawn = 0;

  // A text, or null to clear the line; `failed` shows it as a failure.
  const showMessage = (text, failed = false) => {
    const line = part('account-message');
    line.textContent = text ?? '';
    line.hidden = text == null;
    line.classList.toggle('failed', failed);
  };

  const showForm = (markup, firstField) => {
    drawn += 1;
    formPlace.innerHTML = markup;
    const cancel = part('account-form-cancel');
    cancel?.addEventListener('click', () => closeForm());
    part(firstField)?.focus();
    return drawn;
  };

  const closeForm = () => {
    drawn += 1;
    const hadFocus = formPlace.contains(document.activeElement);
    formPlace.innerHTML = '';
    if (hadFocus && isOpen()) {
      part('account-password-open').focus();
    }
  };

  const showFormError = (text) => {
    const line = part('account-form-error');
    if (line) {
      line.textContent = text;
      line.hidden = false;
    }
  };

  const value = (id) => part(id).value;

  // Runs `request()` once per submit of the form drawn as `form`, the submit button off while it
  // runs; `done(value)` gets a success while that form is still shown.
  const onSubmit = (form, formId, submitId, check, request, done) => {
    let pending = false;
    part(formId).addEventListener('submit', (event) => {
      event.preventDefault();
      if (pending) {
        return;
      }
      part('account-form-error').hidden = true;
      const problem = check();
      if (problem !== null) {
        showFormError(problem);
        return;
      }
      pending = true;
      part(submitId).disabled = true;
      Promise.resolve(request())
        .then((result) => {
          if (form !== drawn || !isOpen()) {
            return;
          }
          if (result.ok) {
            done(result.value);
          } else {
            showFormError(result.error);
          }
        })
        .finally(() => {
          pending = false;
          const button = part(submitId);
          if (button) {
            button.disabled = false;
          }
        });
    });
  };

  part('account-password-open').addEventListener('click', () => {
    showMessage(null);
    const form = showForm(PASSWORD_FORM, 'account-old-password');
    onSubmit(
      form,
      'account-password-form',
      'account-password-submit',
      () => {
        if (value('account-old-password') === '' || value('account-new-password') === '') {
          return '현재 비밀번호와 새 비밀번호를 입력하세요';
        }
        if (value('account-new-password') !== value('account-new-password-again')) {
          return '새 비밀번호가 서로 다릅니다';
        }
        return null;
      },
      () => actions.changePassword(value('account-old-password'), value('account-new-password')),
      () => {
        closeForm();
        showMessage('비밀번호를 바꿨습니다. 다른 PC의 로그인은 모두 끝났습니다.');
      },
    );
  });

  part('account-delete-open').addEventListener('click', () => {
    showMessage(null);
    const form = showForm(deleteForm(username), 'account-delete-name');
    const submit = part('account-delete-submit');
    // Deleting waits until the name is typed as it is shown.
    const nameTyped = () => username !== '' && value('account-delete-name').trim() === username;
    submit.disabled = true;
    part('account-delete-name').addEventListener('input', () => {
      submit.disabled = !nameTyped();
    });
    onSubmit(
      form,
      'account-delete-form',
      'account-delete-submit',
      () => {
        if (!nameTyped()) {
          return '아이디가 다릅니다';
        }
        return value('account-delete-password') === '' ? '비밀번호를 입력하세요' : null;
      },
      () => actions.deleteAccount(value('account-delete-password')),
      () => {},
    );
  });

  part('account-two-step-on').addEventListener('click', async () => {
    showMessage(null);
    const form = showForm(`<p class="settings-hint" id="account-form-loading">불러오는 중...</p>`, null);
    const setup = await actions.startTwoStep();
    if (form !== drawn || !isOpen()) {
      return;
    }
    if (!setup.ok) {
      closeForm();
      showMessage(setup.error, true);
      return;
    }
    const shown = showForm(enableForm(setup.value), 'account-two-step-code');
    onSubmit(
      shown,
      'account-two-step-form',
      'account-two-step-submit',
      () => (value('account-two-step-code').trim() === '' ? '인증 코드를 입력하세요' : null),
      () => actions.enableTwoStep(value('account-two-step-code').trim()),
      (codes) => {
        showForm(recoveryCodesMarkup(codes), 'account-recovery-done');
        showMessage('2단계 인증을 켰습니다.');
        part('account-recovery-done').addEventListener('click', () => closeForm());
      },
    );
  });

  part('account-two-step-off').addEventListener('click', () => {
    showMessage(null);
    const form = showForm(DISABLE_FORM, 'account-two-step-off-password');
    onSubmit(
      form,
      'account-two-step-off-form',
      'account-two-step-off-submit',
      () =>
        value('account-two-step-off-password') === '' || value('account-two-step-off-code').trim() === ''
          ? '비밀번호와 인증 코드를 입력하세요'
          : null,
      () => actions.disableTwoStep(value('account-two-step-off-password'), value('account-two-step-off-code').trim()),
      () => {
        closeForm();
        showMessage('2단계 인증을 껐습니다.');
      },
    );
  });
}
