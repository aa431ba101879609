import { state } from './state.js';
import { renderMainScreen } from './screen.js';

// Signing in and the exchange with the account service build on these two.

export function isSignedIn() {
  return typeof state.authToken === 'string' && state.authToken !== '';
}

export async function pushConnections() {
  if (!isSignedIn()) {
    return;
  }
}

export function logout() {
  state.authToken = null;
  state.authUsername = null;
  localStorage.removeItem('halvorin_token');
  localStorage.removeItem('halvorin_username');
  renderMainScreen();
}
