import { forgetSignIn, isSignedIn, rememberSignIn } from './account.js';
import { postCredentials } from './account-service.js';
import { checkHealth, refreshConnections, refreshOnlineStates } from './actions.js';
import { clearNotices } from './notices.js';
import { state } from './state.js';
import { pullConnections, pushConnections } from './sync.js';
import { closeAddDialog } from './views/add-dialog.js';
import { closeConfirmDialog } from './views/confirm-dialog.js';
import { closeSettingsDialog } from './views/settings-dialog.js';
import { drawSignInScreen, showSignInError } from './views/sign-in.js';

export const HEALTH_PERIOD_MS = 10000;
// The back end answers from its last query at once and starts the next one once it is this
// old, so each tick costs the page nothing but the answer.
export const ONLINE_PERIOD_MS = 6000;

const EMPTY_FIELDS = '아이디와 비밀번호를 입력하세요';
const NO_SERVICE = '서버 연결 실패';

// Where each screen sends its form, and what it shows when the service gives no reason.
const SIGN_IN = {
  login: { path: '/auth/login', fallback: '로그인 실패', other: 'register' },
  register: { path: '/auth/register', fallback: '가입 실패', other: 'login' },
};

function stopHealthTimer() {
  if (state.healthTimer !== null) {
    clearInterval(state.healthTimer);
    state.healthTimer = null;
  }
}

// Ticks do not wait for one another; the back end takes overlapping commands in turn.
function startHealthTimer() {
  stopHealthTimer();
  state.healthTimer = setInterval(() => {
    checkHealth().catch(() => {});
  }, HEALTH_PERIOD_MS);
}

// Queries are numbered: an answer older than one already shown, or than the last stop, is
// dropped, while one that comes after the next query has left is still shown.
let onlineQueries = 0;
let onlineShown = 0;
let onlineWanted = false;

function queryOnlineStates() {
  const query = ++onlineQueries;
  refreshOnlineStates(() => {
    if (query <= onlineShown) {
      return false;
    }
    onlineShown = query;
    return true;
  }).catch(() => {});
}

function pauseOnlineTimer() {
  if (state.onlineTimer !== null) {
    clearInterval(state.onlineTimer);
    state.onlineTimer = null;
  }
}

// A hidden window asks nothing; shown again, it asks at once.
function resumeOnlineTimer() {
  pauseOnlineTimer();
  if (!onlineWanted || document.hidden) {
    return;
  }
  queryOnlineStates();
  state.onlineTimer = setInterval(queryOnlineStates, ONLINE_PERIOD_MS);
}

let visibilityWatched = false;

function startOnlineTimer() {
  onlineWanted = true;
  if (!visibilityWatched) {
    visibilityWatched = true;
    document.addEventListener('visibilitychange', () => (document.hidden ? pauseOnlineTimer() : resumeOnlineTimer()));
  }
  resumeOnlineTimer();
}

function stopOnlineTimer() {
  onlineWanted = false;
  pauseOnlineTimer();
  onlineShown = onlineQueries;
  state.onlineStates = {};
}

// Counts session starts and sign-outs, so that a start overtaken by either stops where it is.
let sessionNumber = 0;

// Tells the service nothing: the token simply stops being used. Client sessions, the saved
// list and the page's copy of it stay as they are.
export function signOut() {
  sessionNumber += 1;
  forgetSignIn();
  stopHealthTimer();
  stopOnlineTimer();
  closeAddDialog();
  closeConfirmDialog();
  closeSettingsDialog();
  clearNotices();
  showSignIn('login');
}

// A rejected first load ends the start and reaches the caller; the exchanges with the account
// service never do.
export async function startSession() {
  const session = ++sessionNumber;
  const current = () => session === sessionNumber;
  await refreshConnections();
  if (state.connections.length > 0) {
    await pushConnections();
  }
  if ((await pullConnections(current)) === 'refused' && current()) {
    signOut();
    return;
  }
  if (!current()) {
    return;
  }
  await refreshConnections();
  if (!current()) {
    return;
  }
  startHealthTimer();
  startOnlineTimer();
}

function failureText(body, fallback) {
  const error = body !== null && typeof body === 'object' ? body.error : undefined;
  return typeof error === 'string' && error !== '' ? error : fallback;
}

// The password lives only in its field and in the one request body; it is never logged.
async function submitCredentials(kind, typedName, password) {
  const username = typedName.trim();
  if (username === '' || password === '') {
    showSignInError(kind, EMPTY_FIELDS);
    return;
  }
  const { path, fallback } = SIGN_IN[kind];
  try {
    const { ok, body } = await postCredentials(path, username, password);
    if (!ok) {
      showSignInError(kind, failureText(body, fallback));
      return;
    }
    if (typeof body?.token !== 'string' || typeof body.username !== 'string') {
      throw new TypeError('the sign-in reply holds no token');
    }
    rememberSignIn(body.token, body.username);
    await startSession();
  } catch {
    showSignInError(kind, NO_SERVICE);
  }
}

// `kind` is "login" or "register".
export function showSignIn(kind) {
  drawSignInScreen(kind, {
    onSubmit: (username, password) => submitCredentials(kind, username, password),
    onLink: () => showSignIn(SIGN_IN[kind].other),
  });
}

// A stored token is not checked first: the pull finds one that the service no longer accepts.
export function startUp() {
  if (isSignedIn()) {
    startSession().catch(() => {});
  } else {
    showSignIn('login');
  }
}
