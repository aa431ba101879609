import { replaceMarkup } from '../morph.js';

const PRODUCT_NAME = 'Halvorin Manager';

const STYLE = {
  outer: 'display: flex; justify-content: center; align-items: center; height: 100vh; background: #0f0f1a',
  card:
    'background: #1a1a2e; padding: 40px; border-radius: 12px; width: 360px; box-shadow: 0 8px 32px rgba(0,0,0,0.4)',
  heading: 'text-align: center; color: #e0e0e0; margin-bottom: 8px',
  subtitle: 'text-align: center; color: #888; margin-bottom: 24px; font-size: 13px',
  error: 'color: #ff6b6b; text-align: center; margin-bottom: 12px; font-size: 13px; display: none',
  nameGroup: 'margin-bottom: 12px',
  passwordGroup: 'margin-bottom: 20px',
  label: 'color: #aaa; font-size: 13px',
  input:
    'width: 100%; padding: 10px; border-radius: 6px; border: 1px solid #333; background: #0f0f1a; ' +
    'color: #e0e0e0; box-sizing: border-box',
  button: 'width: 100%; padding: 12px; font-size: 15px; border-radius: 6px; cursor: pointer',
  footer: 'text-align: center; margin-top: 16px; color: #888; font-size: 12px',
  link: 'color: #4a9eff',
};

// The two screens differ only in ids and texts.
const SCREENS = {
  login: {
    prefix: 'login',
    title: PRODUCT_NAME,
    subtitle: '로그인하여 PC 목록을 동기화하세요',
    passwordPlaceholder: '비밀번호 입력',
    buttonId: 'login-btn',
    buttonText: '로그인',
    footerText: '계정이 없나요?',
    linkId: 'register-link',
    linkText: '회원가입',
  },
  register: {
    prefix: 'reg',
    title: '회원가입',
    subtitle: '새 계정을 만드세요',
    passwordPlaceholder: '비밀번호 입력 (4자 이상)',
    buttonId: 'reg-btn',
    buttonText: '가입하기',
    footerText: '이미 계정이 있나요?',
    linkId: 'login-link',
    linkText: '로그인',
  },
};

function screenMarkup(screen) {
  const { prefix } = screen;
  return (
    `<div style="${STYLE.outer}">` +
    `<div style="${STYLE.card}">` +
    `<h1 style="${STYLE.heading}"><span class="logo-icon">${PRODUCT_NAME[0]}</span> ${screen.title}</h1>` +
    `<p style="${STYLE.subtitle}">${screen.subtitle}</p>` +
    `<div id="${prefix}-error" role="alert" style="${STYLE.error}"></div>` +
    `<div class="form-group" style="${STYLE.nameGroup}">` +
    `<label for="${prefix}-username" style="${STYLE.label}">아이디</label>` +
    `<input type="text" id="${prefix}-username" placeholder="아이디 입력" style="${STYLE.input}">` +
    `</div>` +
    `<div class="form-group" style="${STYLE.passwordGroup}">` +
    `<label for="${prefix}-password" style="${STYLE.label}">비밀번호</label>` +
    `<input type="password" id="${prefix}-password" placeholder="${screen.passwordPlaceholder}" style="${STYLE.input}">` +
    `</div>` +
    `<button id="${screen.buttonId}" class="btn-primary" style="${STYLE.button}">${screen.buttonText}</button>` +
    `<p style="${STYLE.footer}">${screen.footerText} ` +
    `<a href="#" id="${screen.linkId}" style="${STYLE.link}">${screen.linkText}</a></p>` +
    `</div>` +
    `</div>`
  );
}

// The field that the sign-in screen adds once the account asks for a second step.
function codeGroupMarkup() {
  return (
    `<div class="form-group" id="login-code-group" style="${STYLE.passwordGroup}">` +
    `<label for="login-code" style="${STYLE.label}">인증 코드</label>` +
    `<input type="text" id="login-code" inputmode="numeric" autocomplete="one-time-code" ` +
    `placeholder="인증 앱의 6자리 코드 또는 복구 코드" style="${STYLE.input}">` +
    `</div>`
  );
}

// Adds the code field to the sign-in screen (once) and puts the focus in it.
export function showSecondStep() {
  const button = document.getElementById(SCREENS.login.buttonId);
  if (!button) {
    return;
  }
  let code = document.getElementById('login-code');
  if (!code) {
    button.insertAdjacentHTML('beforebegin', codeGroupMarkup());
    code = document.getElementById('login-code');
    code.addEventListener('keydown', (event) => {
      if (isEnter(event)) {
        event.preventDefault();
        button.click();
      }
    });
  }
  code.focus();
}

// Looked up when the message is due: a screen drawn since then has an error line of its own.
export function showSignInError(kind, message) {
  const line = document.getElementById(`${SCREENS[kind].prefix}-error`);
  if (line) {
    line.textContent = message;
    line.style.display = 'block';
  }
}

function isEnter(event) {
  // Enter that ends a Korean syllable's composition belongs to the input method.
  return event.key === 'Enter' && !event.isComposing;
}

// Draws the screen `kind` ("login" or "register") afresh. `onSubmit(username, password, code)`
// gets the fields as typed, `code` null while the screen has no code field; while the promise
// it returns is pending, further submits of this screen are dropped, so a double click or a
// held Enter sends the form once. `onEdited()` runs at each edit of the name or the password.
export function drawSignInScreen(kind, { onSubmit, onEdited = () => {}, onLink }) {
  const screen = SCREENS[kind];
  replaceMarkup(document.getElementById('app'), screenMarkup(screen));
  const username = document.getElementById(`${screen.prefix}-username`);
  const password = document.getElementById(`${screen.prefix}-password`);
  const button = document.getElementById(screen.buttonId);
  let pending = false;
  const submit = () => {
    if (pending) {
      return;
    }
    pending = true;
    const code = document.getElementById('login-code');
    Promise.resolve(onSubmit(username.value, password.value, code ? code.value : null)).finally(() => {
      pending = false;
    });
  };
  button.addEventListener('click', submit);
  // A held key repeats its keydown, and on a focused button each one is a click.
  button.parentElement.addEventListener(
    'keydown',
    (event) => {
      if (event.key === 'Enter' && event.repeat) {
        event.preventDefault();
        event.stopPropagation();
      }
    },
    true,
  );
  password.addEventListener('keydown', (event) => {
    if (isEnter(event)) {
      event.preventDefault();
      submit();
    }
  });
  username.addEventListener('input', () => onEdited());
  password.addEventListener('input', () => onEdited());
  username.addEventListener('keydown', (event) => {
    if (isEnter(event)) {
      event.preventDefault();
      password.focus();
    }
  });
  document.getElementById(screen.linkId).addEventListener('click', (event) => {
    event.preventDefault();
    onLink();
  });
  setTimeout(() => {
    if (username.isConnected) {
      username.focus();
    }
  }, 50);
}
