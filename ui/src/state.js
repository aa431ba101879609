// The page's state, shared by every module. One object, so that other modules can change it.
export const state = {
  connections: [],
  selectedId: null,
  searchQuery: '',
  // Filled in by signing in; the main screen only reads them.
  authToken: null,
  authUsername: null,
};
