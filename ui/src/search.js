import { state } from './state.js';

// The query is not trimmed: its spaces have to match spaces in the text.
export function matchesQuery(connection, query) {
  const needle = query.toLowerCase();
  return (
    String(connection.name).toLowerCase().includes(needle) ||
    String(connection.rustdesk_id).toLowerCase().includes(needle)
  );
}

export function filteredConnections() {
  if (state.searchQuery === '') {
    return state.connections;
  }
  return state.connections.filter((connection) => matchesQuery(connection, state.searchQuery));
}
