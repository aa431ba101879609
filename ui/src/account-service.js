// The account service's requests. The page talks to it directly, not through the back end.

// Fixed into the bundle by ui/build.mjs.
export const API_BASE = __HALVORIN_API_BASE__;

// Called with the token of every request that the service answers 401: that token is no
// longer accepted. The session decides what follows.
let tokenRefused = () => {};

export function whenTokenRefused(handler) {
  tokenRefused = handler;
}

function bearer(token) {
  return `Bearer ${token}`;
}

async function authorised(token, path, init = {}) {
  const response = await fetch(`${API_BASE}${path}`, {
    ...init,
    headers: { ...init.headers, Authorization: bearer(token) },
  });
  if (response.status === 401) {
    tokenRefused(token);
  }
  return response;
}

// Resolves with the status and the parsed body whatever the status; rejects when there is no
// answer or the body is not JSON.
async function answerOf(response) {
  const body = await response.json();
  return { ok: response.ok, status: response.status, body };
}

function jsonBody(value) {
  return { headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(value) };
}

async function postJson(path, value) {
  return answerOf(await fetch(`${API_BASE}${path}`, { method: 'POST', ...jsonBody(value) }));
}

// `machine` names this copy of the program, so that the service keeps what it remembers of
// the list per machine rather than per sign-in; null leaves it out.
export function postCredentials(path, username, password, machine) {
  return postJson(path, machine == null ? { username, password } : { username, password, machine });
}

// The second step of a sign-in: the ticket that the password earned, and a code of the
// authenticator app or a recovery code.
export function postSecondStep(ticket, code) {
  return postJson('/auth/login/second', { ticket, code });
}

// Ends the token at the service; the caller does not wait for it.
export function sendSignOut(token) {
  return fetch(`${API_BASE}/auth/logout`, { method: 'POST', headers: { Authorization: bearer(token) } });
}

async function accountRequest(token, method, path, value) {
  const init = value === undefined ? { method } : { method, ...jsonBody(value) };
  return answerOf(await authorised(token, path, init));
}

export function changePassword(token, password, newPassword) {
  return accountRequest(token, 'POST', '/auth/password', { password, new_password: newPassword });
}

export function deleteAccount(token, password) {
  return accountRequest(token, 'DELETE', '/account', { password });
}

export function startTwoStepSetup(token) {
  return accountRequest(token, 'POST', '/auth/totp/setup');
}

export function enableTwoStep(token, code) {
  return accountRequest(token, 'POST', '/auth/totp/enable', { code });
}

export function disableTwoStep(token, password, code) {
  return accountRequest(token, 'POST', '/auth/totp/disable', { password, code });
}

export function requestAccountList(token) {
  return authorised(token, '/connections');
}

export function sendAccountList(token, records) {
  return authorised(token, '/connections/sync', { method: 'PUT', ...jsonBody({ connections: records }) });
}
