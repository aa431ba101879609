import { onlineStateOf } from './online.js';
import { filterIsOn, passesTagFilter, preparedTags } from './tags.js';
import { sortedConnections } from './sort.js';
import { state } from './state.js';

// Names typed on another system may hold their letters decomposed (a Hangul syllable as its
// jamo); both sides are compared composed. Blanks around the query are dropped (a space typed
// after a word is no part of it); those inside it have to match spaces in the text.
//
// Folding is most of a long list's search, and each keystroke and health tick searches the
// same names again, so folded texts are kept, up to a bound.
const FOLDED_KEPT = 100000;
const foldedTexts = new Map();

function folded(text) {
  const key = String(text);
  let result = foldedTexts.get(key);
  if (result === undefined) {
    result = key.toLowerCase().normalize('NFC');
    if (foldedTexts.size >= FOLDED_KEPT) {
      foldedTexts.clear();
    }
    foldedTexts.set(key, result);
  }
  return result;
}

function holds(connection, needle) {
  return (
    folded(connection.name).includes(needle) ||
    folded(connection.rustdesk_id).includes(needle) ||
    preparedTags(connection).text.includes(needle)
  );
}

// The list and the query are replaced, never changed in place, so the last answer holds
// until one of them is; a redraw asks twice, for the list's window and for the screen. A query
// typed further only narrows the last answer, so that is all it needs to search.
let last = { connections: null, query: null, needle: null, found: null };

// The PCs that the search finds, whatever they answer, in the list's order.
export function searchedConnections() {
  const connections = sortedConnections();
  const query = state.searchQuery.trim();
  if (last.connections === connections && last.query === query) {
    return last.found;
  }
  const needle = folded(query);
  const narrows = last.connections === connections && last.needle !== null && needle.includes(last.needle);
  const searched = narrows ? last.found : connections;
  const found = query === '' ? connections : searched.filter((connection) => holds(connection, needle));
  last = { connections, query, needle, found };
  return found;
}

// The tag panel's answer over the search's, kept the same way.
let lastTagged = { searched: null, filter: null, tagged: null };

// The PCs that the search finds and the tag panel lets through.
export function taggedConnections() {
  const searched = searchedConnections();
  const filter = state.tagFilter;
  if (!filterIsOn(filter)) {
    return searched;
  }
  if (lastTagged.searched === searched && lastTagged.filter === filter) {
    return lastTagged.tagged;
  }
  const tagged = searched.filter((connection) => passesTagFilter(connection, filter));
  lastTagged = { searched, filter, tagged };
  return tagged;
}

// The filter's last answer, kept the same way: a redraw that changed neither the search's
// answer nor the states asks again.
let lastShown = { searched: null, states: null, shown: null };

// The PCs that the list shows: those the search finds and the tags let through, and of them,
// with the filter on, those that answer.
export function filteredConnections() {
  const searched = taggedConnections();
  const { onlineStates, onlineOnly } = state;
  if (!onlineOnly) {
    return searched;
  }
  if (lastShown.searched === searched && lastShown.states === onlineStates) {
    return lastShown.shown;
  }
  const shown = searched.filter((connection) => onlineStateOf(connection.id, onlineStates) === 'online');
  lastShown = { searched, states: onlineStates, shown };
  return shown;
}
