import { isSignedIn } from './account.js';
import { checkHealth, refreshConnections } from './actions.js';
import { state } from './state.js';
import { pullConnections, pushConnections } from './sync.js';
import { showLoginScreen } from './views/sign-in.js';

export const HEALTH_PERIOD_MS = 10000;

export function stopHealthTimer() {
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

// Counts session starts and sign-outs, so that a start overtaken by either stops where it is.
let sessionNumber = 0;

export function cancelSessionStart() {
  sessionNumber += 1;
}

// A rejected first load ends the start and reaches the caller; the exchanges with the account
// service never do.
export async function startSession() {
  const session = ++sessionNumber;
  const overtaken = () => session !== sessionNumber;
  await refreshConnections();
  if (state.connections.length > 0) {
    await pushConnections();
  }
  await pullConnections();
  if (overtaken()) {
    return;
  }
  await refreshConnections();
  if (overtaken()) {
    return;
  }
  startHealthTimer();
}

// A stored token is not checked first: the pull finds one that the service no longer accepts.
export function startUp() {
  if (isSignedIn()) {
    startSession().catch(() => {});
  } else {
    showLoginScreen();
  }
}
