import { callCommand } from './bridge.js';
import { state } from './state.js';

// The page's copy of the back end's list. The list's commands, given the revision of the
// answer that the page's list came from, answer only the places that changed since; the new
// list keeps the record objects of every other place, so that what the page works out per
// record or per list (search keys, the order, counts) holds for them. A list of thousands then
// costs a health check a few records instead of all of them.
let held = { revision: 0, list: null };

const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

// `before` with the changes of `answer` in place, or null when they do not fit it: a place
// outside the list, or another PC than the one there.
function withChanges(before, changed) {
  if (!Array.isArray(changed)) {
    return null;
  }
  if (changed.length === 0) {
    return before;
  }
  const after = before.slice();
  for (const change of changed) {
    const place = isRecord(change) ? change.at : undefined;
    if (!Number.isInteger(place) || place < 0 || place >= after.length || !isRecord(change.connection)) {
      return null;
    }
    if (change.connection.id !== before[place].id) {
      return null;
    }
    after[place] = change.connection;
  }
  return after;
}

// The list that an answer of the list's commands gives, and the revision it stands at: a plain
// list (an answer asked without a revision) stands at none.
function listFrom(answer, before) {
  if (Array.isArray(answer)) {
    return { revision: 0, list: answer };
  }
  if (!isRecord(answer) || !Number.isInteger(answer.revision) || answer.revision < 1) {
    return null;
  }
  if (Array.isArray(answer.connections)) {
    return { revision: answer.revision, list: answer.connections };
  }
  const list = before === null ? null : withChanges(before, answer.changed);
  return list === null ? null : { revision: answer.revision, list };
}

// Runs one of the list's commands (get_connections, check_health, start_all, stop_all) and
// gives the list afterwards. An answer that does not fit the list held asks for the whole one.
export async function fetchConnections(command = 'get_connections') {
  const base = held.list !== null && held.list === state.connections ? held : { revision: 0, list: null };
  let taken = listFrom(await callCommand(command, { since: base.revision }), base.list);
  if (taken === null) {
    taken = listFrom(await callCommand('get_connections', { since: 0 }), null);
  }
  if (taken === null) {
    throw new Error('the back end answered the list with something else');
  }
  held = taken;
  return taken.list;
}
