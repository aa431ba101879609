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
