// The account service's requests. The page talks to it directly, not through the back end.

// Fixed into the bundle by ui/build.mjs.
export const API_BASE = __HALVORIN_API_BASE__;

// Resolves with the status and the parsed body whatever the status; rejects when there is no
// answer or the body is not JSON.
export async function postCredentials(path, username, password) {
  const response = await fetch(`${API_BASE}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username, password }),
  });
  const body = await response.json();
  return { ok: response.ok, body };
}

function bearer(token) {
  return `Bearer ${token}`;
}

export function requestAccountList(token) {
  return fetch(`${API_BASE}/connections`, { headers: { Authorization: bearer(token) } });
}

export function sendAccountList(token, records) {
  return fetch(`${API_BASE}/connections/sync`, {
    method: 'PUT',
    headers: { 'Content-Type': 'application/json', Authorization: bearer(token) },
    body: JSON.stringify({ connections: records }),
  });
}
