import { state } from './state.js';

// Names typed on another system may hold their letters decomposed (a Hangul syllable as its
// jamo); both sides are compared composed. The query is not trimmed: its spaces have to match
// spaces in the text.
function folded(text) {
  return String(text).toLowerCase().normalize('NFC');
}

function holds(connection, needle) {
  return folded(connection.name).includes(needle) || folded(connection.rustdesk_id).includes(needle);
}

export function filteredConnections() {
  if (state.searchQuery === '') {
    return state.connections;
  }
  const needle = folded(state.searchQuery);
  return state.connections.filter((connection) => holds(connection, needle));
}
