// The page's state, shared by every module. One object, so that other modules can change it.
export const state = {
  connections: [],
  selectedId: null,
  searchQuery: '',
  // Loaded from local storage when the script starts, set by signing in, cleared by signing out.
  authToken: null,
  authUsername: null,
  // The session's repeating health check; at most one runs.
  healthTimer: null,
};
