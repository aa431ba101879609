// The page's state, shared by every module. One object, so that other modules can change it.
export const state = {
  connections: [],
  selectedId: null,
  // Every PC selected, the one above among them (selection.js).
  selectedIds: new Set(),
  searchQuery: '',
  // The back end's last answer to get_online_states: record id to "online", "offline" or
  // "unknown". Replaced, never changed in place.
  onlineStates: {},
  // Whether the list shows only the PCs that answer.
  onlineOnly: false,
  // The tag panel's filter (tags.js): { tags (folded), untagged, any }.
  tagFilter: Object.freeze({ tags: Object.freeze([]), untagged: false, any: false }),
  // The list's order: 'added' (the back end's), 'name', 'status' or 'recent'.
  sortOrder: 'added',
  // Loaded from local storage when the script starts, set by signing in, cleared by signing out.
  authToken: null,
  authUsername: null,
  // The session's repeating health check; at most one runs.
  healthTimer: null,
  // The repeating query of which PCs answer; stopped while the window is hidden.
  onlineTimer: null,
};
