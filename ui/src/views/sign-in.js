import { rememberSignIn } from '../account.js';
import { postCredentials } from '../account-service.js';
import { startSession } from '../session.js';

const PRODUCT_NAME = 'Halvorin Manager';
const EMPTY_FIELDS = '아이디와 비밀번호를 입력하세요';
const NO_SERVICE = '서버 연결 실패';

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

// The two screens differ only in ids, texts, where they send the form and what they fall back
// to when the service gives no reason.
const LOGIN = {
  prefix: 'login',
  title: PRODUCT_NAME,
  subtitle: '로그인하여 PC 목록을 동기화하세요',
  passwordPlaceholder: '비밀번호 입력',
  buttonId: 'login-btn',
  buttonText: '로그인',
  footerText: '계정이 없나요?',
  linkId: 'register-link',
  linkText: '회원가입',
  path: '/auth/login',
  fallback: '로그인 실패',
};

const REGISTER = {
  prefix: 'reg',
  title: '회원가입',
  subtitle: '새 계정을 만드세요',
  passwordPlaceholder: '비밀번호 입력 (4자 이상)',
  buttonId: 'reg-btn',
  buttonText: '가입하기',
  footerText: '이미 계정이 있나요?',
  linkId: 'login-link',
  linkText: '로그인',
  path: '/auth/register',
  fallback: '가입 실패',
};

function screenMarkup(screen) {
  const { prefix } = screen;
  return (
    `<div style="${STYLE.outer}">` +
    `<div style="${STYLE.card}">` +
    `<h1 style="${STYLE.heading}"><span class="logo-icon">${PRODUCT_NAME[0]}</span> ${screen.title}</h1>` +
    `<p style="${STYLE.subtitle}">${screen.subtitle}</p>` +
    `<div id="${prefix}-error" style="${STYLE.error}"></div>` +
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

// Looked up when the message is due: a screen drawn since then has an error line of its own.
function showError(screen, message) {
  const line = document.getElementById(`${screen.prefix}-error`);
  if (line) {
    line.textContent = message;
    line.style.display = 'block';
  }
}

function failureText(body, fallback) {
  const error = body !== null && typeof body === 'object' ? body.error : undefined;
  return typeof error === 'string' && error !== '' ? error : fallback;
}

// The password lives only in its field and in the one request body; it is never logged.
async function submit(screen) {
  const username = document.getElementById(`${screen.prefix}-username`).value.trim();
  const password = document.getElementById(`${screen.prefix}-password`).value;
  if (username === '' || password === '') {
    showError(screen, EMPTY_FIELDS);
    return;
  }
  try {
    const { ok, body } = await postCredentials(screen.path, username, password);
    if (!ok) {
      showError(screen, failureText(body, screen.fallback));
      return;
    }
    if (typeof body?.token !== 'string' || typeof body.username !== 'string') {
      throw new TypeError('the sign-in reply holds no token');
    }
    rememberSignIn(body.token, body.username);
    await startSession();
  } catch {
    showError(screen, NO_SERVICE);
  }
}

export function submitLogin() {
  return submit(LOGIN);
}

export function submitRegister() {
  return submit(REGISTER);
}

function isEnter(event) {
  // Enter that ends a Korean syllable's composition belongs to the input method.
  return event.key === 'Enter' && !event.isComposing;
}

function drawScreen(screen, { onSubmit, onLink }) {
  document.getElementById('app').innerHTML = screenMarkup(screen);
  const username = document.getElementById(`${screen.prefix}-username`);
  const password = document.getElementById(`${screen.prefix}-password`);
  document.getElementById(screen.buttonId).addEventListener('click', () => onSubmit());
  password.addEventListener('keydown', (event) => {
    if (isEnter(event)) {
      event.preventDefault();
      onSubmit();
    }
  });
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

export function showLoginScreen() {
  drawScreen(LOGIN, { onSubmit: submitLogin, onLink: showRegisterScreen });
}

export function showRegisterScreen() {
  drawScreen(REGISTER, { onSubmit: submitRegister, onLink: showLoginScreen });
}
