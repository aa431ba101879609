import { state } from './state.js';

// Whether each remote PC answers, as the back end last found it. Not the client sessions:
// the footer's 온라인 and 오프라인 count those.
export const ONLINE_LABELS = {
  online: '접속 가능',
  offline: '응답 없음',
  unknown: '확인 불가',
};

// A PC that the answer leaves out, or gives anything else for, cannot be told. An id that
// names an inherited property finds no text there, so no own-property test is needed; the
// filter and the comparison of answers look up thousands of ids at a time.
export function onlineStateOf(id, states = state.onlineStates) {
  const value = states[id];
  return value === 'online' || value === 'offline' ? value : 'unknown';
}

// What the page keeps of an answer: an object of states, or none at all.
export function onlineStatesFrom(answer) {
  return answer !== null && typeof answer === 'object' && !Array.isArray(answer) ? answer : {};
}

// The back end, given the revision of the answer whose states the page holds, answers
// { revision, whole, states } with only the PCs whose state changed since it (whole: every
// PC). The page asks so only while it holds that answer's states.
let held = { revision: 0, states: null };

export function onlineRevisionHeld() {
  return held.states !== null && held.states === state.onlineStates ? held.revision : 0;
}

// After `states` are shown (or found the same as those shown) from an answer at `revision`.
export function holdOnlineStates(states, revision) {
  held = { revision, states };
}

const isChangeSet = (answer) =>
  answer !== null &&
  typeof answer === 'object' &&
  Number.isInteger(answer.revision) &&
  typeof answer.whole === 'boolean' &&
  answer.states !== null &&
  typeof answer.states === 'object' &&
  !Array.isArray(answer.states);

// What an answer asked with `since` over `before` (the states held then) gives: the states, the
// answer's revision (0: none) and whether they may show a PC otherwise. Changes over states the
// page did not hold count as no answer.
export function onlineAnswerOver(answer, before, since) {
  if (!isChangeSet(answer)) {
    return { states: onlineStatesFrom(answer), revision: 0, changes: null };
  }
  if (answer.whole) {
    return { states: answer.states, revision: answer.revision, changes: null };
  }
  if (since === 0) {
    return { states: {}, revision: 0, changes: null };
  }
  const changes = Object.keys(answer.states);
  if (changes.length === 0) {
    return { states: before, revision: answer.revision, changes };
  }
  return { states: { ...before, ...answer.states }, revision: answer.revision, changes };
}

// Whether `after` shows any of `connections` otherwise than `before`; one pass, as the query
// comes every few seconds over lists of thousands and mostly changes nothing.
export function onlineStatesDiffer(connections, before, after) {
  if (before === after) {
    return false;
  }
  for (const { id } of connections) {
    if (onlineStateOf(id, before) !== onlineStateOf(id, after)) {
      return true;
    }
  }
  return false;
}

const ONLINE_ONLY_KEY = 'halvorin_online_only';

export function loadOnlineOnly() {
  state.onlineOnly = localStorage.getItem(ONLINE_ONLY_KEY) === '1';
}

export function rememberOnlineOnly() {
  if (state.onlineOnly) {
    localStorage.setItem(ONLINE_ONLY_KEY, '1');
  } else {
    localStorage.removeItem(ONLINE_ONLY_KEY);
  }
}
