// The bridge's call entry in a web view that carries messages as JSON both ways. Replies are
// matched to calls by id, so calls may overlap. The address is checked here as well as
// natively: a page the view was led away to gets no entry at all.
(() => {
  if (!String(window.location.href).startsWith('halvorin://app/') ||
      !window.chrome || !window.chrome.webview) {
    return;
  }
  const channel = window.chrome.webview;
  const pending = new Map();
  let lastId = 0;
  channel.addEventListener('message', (event) => {
    const reply = event.data;
    if (!reply || typeof reply !== 'object' || !pending.has(reply.id)) {
      return;
    }
    const { resolve, reject } = pending.get(reply.id);
    pending.delete(reply.id);
    if ('error' in reply) {
      reject(reply.error);
    } else {
      resolve(reply.ok);
    }
  });
  function invoke(command, args = {}, options) {
    void options;
    lastId += 1;
    const id = lastId;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      try {
        channel.postMessage({ id, command: String(command), args });
      } catch (error) {
        pending.delete(id);
        reject(String(error && error.message ? error.message : error));
      }
    });
  }
  Object.defineProperty(window, '__HALVORIN__', {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
