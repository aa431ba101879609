// The only module that reaches the back end. The window shell installs
// window.__HALVORIN__.invoke before this script runs; it resolves with the command's JSON
// value or rejects with the command's failure text.
export function callCommand(command, args = {}, options) {
  return window.__HALVORIN__.invoke(command, args, options);
}
