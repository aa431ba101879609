const REFERENCES = {
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
  '"': '&quot;',
  "'": '&#39;',
};

export function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (character) => REFERENCES[character]);
}

// The value of an inline click attribute that calls a window handler with one text argument.
// The argument becomes a JavaScript string literal first and the whole call is then escaped
// for the attribute, so the handler gets the text back exactly, whatever it holds.
export function handlerCall(handler, argument) {
  if (argument === undefined) {
    return escapeHtml(`${handler}()`);
  }
  return escapeHtml(`${handler}(${JSON.stringify(String(argument))})`);
}
