const REFERENCES = {
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
  '"': '&quot;',
  "'": '&#39;',
};
const SPECIAL = /[&<>"']/;
const SPECIALS = /[&<>"']/g;

export function escapeHtml(text) {
  const value = String(text);
  // Most texts hold none of the five, and a rebuild of a long list escapes thousands of them.
  return SPECIAL.test(value) ? value.replace(SPECIALS, (character) => REFERENCES[character]) : value;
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
