import { isSignedIn } from './account.js';
import { requestAccountList, sendAccountList } from './account-service.js';
import { callCommand } from './bridge.js';
import { fetchConnections } from './connection-list.js';
import { state } from './state.js';
import { cleanedTags } from './tags.js';

// The local list stays the reference: the account's copy only ever adds records that the page
// does not hold, and every exchange fails silently.

// `tags` always, [] for none: the service takes a PC without them as one whose tags this
// machine did not touch, so the removal of its last tag would never reach the account.
function pushedRecord(connection) {
  return {
    id: connection.id,
    name: connection.name,
    rustdesk_id: connection.rustdesk_id,
    password: connection.password ?? null,
    auto_connect: connection.auto_connect,
    tags: Array.isArray(connection.tags) ? connection.tags : [],
  };
}

// The operator removed the last PC here. An empty list is sent at the next session start only
// then: a list that loads empty for any other reason (a lost or unreadable file) must never
// empty the account, but without it a PC removed while the account did not hear of it (its
// push refused, the token having expired) would come back with the next pull.
const LIST_EMPTIED_KEY = 'halvorin_list_emptied';

export function noteRemoval() {
  if (state.connections.length === 0) {
    localStorage.setItem(LIST_EMPTIED_KEY, '1');
  }
}

export function listEmptiedHere() {
  return state.connections.length === 0 && localStorage.getItem(LIST_EMPTIED_KEY) === '1';
}

// Sends the whole list. It waits for the answer, so that a pull that follows sees the list,
// and reads nothing from it but a 401, which signs out (account-service.js).
export async function pushConnections() {
  if (!isSignedIn()) {
    return;
  }
  const records = state.connections.map(pushedRecord);
  try {
    const response = await sendAccountList(state.authToken, records);
    // The account has heard of this list, empty or not.
    if (response.ok) {
      localStorage.removeItem(LIST_EMPTIED_KEY);
    }
  } catch {
    // The next add, delete or session start sends the list again.
  }
}

function pulledPassword(password) {
  return typeof password === 'string' && password !== '' ? password : null;
}

// `current()` turns false once the session that asked is over (a sign-out, a newer sign-in,
// a 401 to this pull): from then on the pull adds nothing more and sends nothing.
export async function pullConnections(current) {
  if (!isSignedIn()) {
    return;
  }
  try {
    const response = await requestAccountList(state.authToken);
    if (!response.ok || !current()) {
      return;
    }
    const pulled = await response.json();
    if (!Array.isArray(pulled)) {
      return;
    }
    // Read only now: a PC added while the list was on its way is in the account's copy too.
    const held = new Set(state.connections.map((connection) => connection.id));
    // The back end gives each added record an id of its own; the pulled id is not kept.
    for (const record of pulled) {
      if (!current()) {
        return;
      }
      if (held.has(record.id)) {
        continue;
      }
      const args = {
        name: record.name,
        rustdeskId: record.rustdesk_id,
        password: pulledPassword(record.password),
        autoConnect: record.auto_connect,
      };
      const tags = cleanedTags(record.tags);
      if (tags.length > 0) {
        args.tags = tags;
      }
      await callCommand('add_connection', args);
    }
    if (!current()) {
      return;
    }
    const connections = await fetchConnections();
    if (!current()) {
      return;
    }
    state.connections = connections;
    await pushConnections();
  } catch {
    // Records added before the failure stay; the next session start tries again.
  }
}
