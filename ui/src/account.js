import { state } from './state.js';

const TOKEN_KEY = 'halvorin_token';
const USERNAME_KEY = 'halvorin_username';

export function isSignedIn() {
  return typeof state.authToken === 'string' && state.authToken !== '';
}

// A sign-in survives restarts of the program through the web view's local storage.
export function loadStoredSignIn() {
  state.authToken = localStorage.getItem(TOKEN_KEY);
  state.authUsername = localStorage.getItem(USERNAME_KEY);
}

export function rememberSignIn(token, username) {
  state.authToken = token;
  state.authUsername = username;
  localStorage.setItem(TOKEN_KEY, token);
  localStorage.setItem(USERNAME_KEY, username);
}

// Forgets the sign-in on this page; telling the service is the session's affair.
export function forgetSignIn() {
  state.authToken = null;
  state.authUsername = null;
  localStorage.removeItem(TOKEN_KEY);
  localStorage.removeItem(USERNAME_KEY);
}
