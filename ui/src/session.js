import { forgetSignIn, isSignedIn, rememberSignIn } from './account.js';
import { postCredentials, postSecondStep, sendSignOut, whenTokenRefused } from './account-service.js';
import { checkHealth, refreshConnections, refreshOnlineStates } from './actions.js';
import { machineId } from './machine.js';
import { clearNotices } from './notices.js';
import { state } from './state.js';
import { listEmptiedHere, pullConnections, pushConnections } from './sync.js';
import { closeAddDialog } from './views/add-dialog.js';
import { closeConfirmDialog } from './views/confirm-dialog.js';
import { closeCsvExportDialog } from './views/csv-export-dialog.js';
import { closeCsvImportDialog } from './views/csv-import-dialog.js';
import { closePeersDialog } from './views/peers-dialog.js';
import { closeTagDialog } from './views/tag-dialog.js';
import { closeSettingsDialog } from './views/settings-dialog.js';
import { drawSignInScreen, showSecondStep, showSignInError } from './views/sign-in.js';

export const HEALTH_PERIOD_MS = 10000;
// The back end answers from its last query at once and starts the next one once it is this
// old, so each tick costs the page nothing but the answer.
export const ONLINE_PERIOD_MS = 6000;

const EMPTY_FIELDS = '아이디와 비밀번호를 입력하세요';
const EMPTY_CODE = '인증 코드를 입력하세요';
export const NO_SERVICE = '서버 연결 실패';
export const SIGN_IN_EXPIRED = '로그인이 만료되었습니다. 다시 로그인하세요.';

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

// Ends the sign-in on the page at once. Client sessions, the saved list and the page's copy
// of it stay as they are. `message` goes to the sign-in screen's error line.
export function endSignIn(message = null) {
  sessionNumber += 1;
  forgetSignIn();
  stopHealthTimer();
  stopOnlineTimer();
  closeAddDialog();
  closeConfirmDialog();
  closeTagDialog();
  closeSettingsDialog();
  closeCsvImportDialog();
  closeCsvExportDialog();
  closePeersDialog();
  clearNotices();
  showSignIn('login');
  if (message !== null) {
    showSignInError('login', message);
  }
}

// The operator's sign-out: the service is told to end the token, but a slow or absent service
// never keeps the page signed in.
export function signOut() {
  const token = state.authToken;
  endSignIn();
  if (typeof token === 'string' && token !== '') {
    sendSignOut(token).catch(() => {});
  }
}

// A 401 to any request made with the current token: the service no longer takes it. One made
// with a token that has been replaced since changes nothing.
whenTokenRefused((token) => {
  if (token === state.authToken) {
    endSignIn(SIGN_IN_EXPIRED);
  }
});

// A rejected first load ends the start and reaches the caller; the exchanges with the account
// service never do.
export async function startSession() {
  const session = ++sessionNumber;
  const current = () => session === sessionNumber;
  await refreshConnections();
  if (state.connections.length > 0 || listEmptiedHere()) {
    await pushConnections();
  }
  await pullConnections(current);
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

// The service's `error` text, or `fallback` when it gives none.
export function failureText(body, fallback) {
  const error = body !== null && typeof body === 'object' ? body.error : undefined;
  return typeof error === 'string' && error !== '' ? error : fallback;
}

async function signedIn(body) {
  if (typeof body?.token !== 'string' || typeof body.username !== 'string') {
    throw new TypeError('the sign-in reply holds no token');
  }
  rememberSignIn(body.token, body.username);
  await startSession();
}

// The ticket that the password earned while the account asks for a second step. It is
// dropped when the name or the password is edited and after a code that failed: the next
// submit then sends the password again, and the code with the new ticket.
let secondStepTicket = null;

// Resolves with the answer that ends the sign-in, or null once the screen asks for a code.
async function passwordStep(username, password, code) {
  const answer = await postCredentials(SIGN_IN.login.path, username, password, await machineId());
  if (!answer.ok || answer.body?.second_step !== true) {
    return answer;
  }
  if (typeof answer.body.ticket !== 'string') {
    throw new TypeError('the second step comes without a ticket');
  }
  if (code === null) {
    secondStepTicket = answer.body.ticket;
    showSecondStep();
    return null;
  }
  return postSecondStep(answer.body.ticket, code);
}

// The passwords live only in their fields and in the one request body; they are never logged.
// `code` is null until the screen asks for it.
async function submitCredentials(kind, typedName, password, typedCode) {
  const username = typedName.trim();
  if (username === '' || password === '') {
    showSignInError(kind, EMPTY_FIELDS);
    return;
  }
  const code = typedCode === null ? null : typedCode.trim();
  if (code === '') {
    showSignInError(kind, EMPTY_CODE);
    return;
  }
  const { fallback } = SIGN_IN[kind];
  try {
    let answer;
    if (kind === 'register') {
      answer = await postCredentials(SIGN_IN.register.path, username, password, await machineId());
    } else if (secondStepTicket !== null && code !== null) {
      const ticket = secondStepTicket;
      secondStepTicket = null;
      answer = await postSecondStep(ticket, code);
    } else {
      answer = await passwordStep(username, password, code);
    }
    if (answer === null) {
      return;
    }
    if (!answer.ok) {
      showSignInError(kind, failureText(answer.body, fallback));
      return;
    }
    await signedIn(answer.body);
  } catch {
    showSignInError(kind, NO_SERVICE);
  }
}

// `kind` is "login" or "register".
export function showSignIn(kind) {
  secondStepTicket = null;
  drawSignInScreen(kind, {
    onSubmit: (username, password, code) => submitCredentials(kind, username, password, code),
    onEdited: () => {
      secondStepTicket = null;
    },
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
