import { callCommand } from './bridge.js';

// This copy's id for the account service, asked of the back end once: it stays the same on
// this machine across sign-ins and restarts. Null when the back end cannot give one; the next
// sign-in asks again.
let asked = null;

export function machineId() {
  asked ??= callCommand('get_machine_id').then(
    (id) => (typeof id === 'string' && id !== '' ? id : null),
    () => {
      asked = null;
      return null;
    },
  );
  return asked;
}
