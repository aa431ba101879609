// Brings a mount element's content to a markup string while leaving every node whose markup
// did not change as it is: its scroll offset, its focus and a text selection in it survive.
//
// Children are matched by a key, their id or else their inline click handler (a list item's
// names its record), and otherwise by position and tag. A keyed child that the new markup no
// longer holds may take the place of a new one of the same tag, so that a button whose action
// changes (연결 to 연결 해제) keeps its node and the keyboard focus with it.

const drawn = new WeakMap();

function keyOf(node) {
  if (node.nodeType !== Node.ELEMENT_NODE) {
    return null;
  }
  return node.getAttribute('id') ?? node.getAttribute('onclick');
}

function syncAttributes(from, to) {
  for (const { name, value } of to.attributes) {
    if (from.getAttribute(name) !== value) {
      from.setAttribute(name, value);
    }
  }
  const old = from.attributes;
  for (let index = old.length - 1; index >= 0; index -= 1) {
    const { name } = old[index];
    if (!to.hasAttribute(name)) {
      from.removeAttribute(name);
    }
  }
}

// `<div id="X" data-kept>` in the markup stands for the element X as it is (kept-parts.js).
function morphNode(from, to) {
  if (to.nodeType === Node.ELEMENT_NODE && to.hasAttribute('data-kept') && from.id === to.id) {
    return;
  }
  if (from.isEqualNode(to)) {
    return;
  }
  if (from.nodeType !== Node.ELEMENT_NODE) {
    from.nodeValue = to.nodeValue;
    return;
  }
  syncAttributes(from, to);
  // What the operator is typing is the box's own; elsewhere the markup's value holds.
  if (from.tagName === 'INPUT' && from !== document.activeElement && from.value !== to.defaultValue) {
    from.value = to.defaultValue;
  }
  morphChildren(from, to);
}

function sameKind(a, b) {
  return a.nodeType === b.nodeType && a.nodeName === b.nodeName;
}

function morphChildren(from, to) {
  const unused = new Map();
  for (let child = from.firstChild; child !== null; child = child.nextSibling) {
    const key = keyOf(child);
    if (key !== null && !unused.has(key)) {
      unused.set(key, child);
    }
  }
  const wanted = new Set();
  for (let child = to.firstChild; child !== null; child = child.nextSibling) {
    const key = keyOf(child);
    if (key !== null) {
      wanted.add(key);
    }
  }
  // Wanted further on, so not to be reused here.
  const heldBack = (node) => {
    const key = keyOf(node);
    return key !== null && wanted.has(key) && unused.get(key) === node;
  };

  let current = from.firstChild;
  let next = to.firstChild;
  while (next !== null) {
    const following = next.nextSibling;
    const key = keyOf(next);
    let match = null;
    if (key !== null && unused.has(key)) {
      match = unused.get(key);
      unused.delete(key);
      // Children that are going anyway leave first, so that the match need not move.
      while (current !== null && current !== match && !heldBack(current)) {
        const after = current.nextSibling;
        current.remove();
        current = after;
      }
    } else if (current !== null && !heldBack(current) && sameKind(current, next)) {
      match = current;
      const currentKey = keyOf(current);
      if (currentKey !== null && unused.get(currentKey) === current) {
        unused.delete(currentKey);
      }
    }
    if (match === null) {
      from.insertBefore(next, current);
    } else {
      if (match === current) {
        current = current.nextSibling;
      } else {
        from.insertBefore(match, current);
      }
      morphNode(match, next);
    }
    next = following;
  }
  while (current !== null) {
    const after = current.nextSibling;
    current.remove();
    current = after;
  }
}

// A mount not drawn through here before gets its content replaced in one go.
export function drawMarkup(mount, markup) {
  if (!drawn.has(mount)) {
    mount.innerHTML = markup;
    drawn.set(mount, markup);
    return;
  }
  if (drawn.get(mount) === markup) {
    return;
  }
  const template = document.createElement('template');
  template.innerHTML = markup;
  morphChildren(mount, template.content);
  drawn.set(mount, markup);
}

// Brings the content of `element`, inside the drawn `mount`, to `markup` on its own, as a long
// list does while it scrolls. The mount's next drawMarkup then compares nodes, not strings.
export function drawPart(mount, element, markup) {
  const template = document.createElement('template');
  template.innerHTML = markup;
  morphChildren(element, template.content);
  if (drawn.has(mount)) {
    drawn.set(mount, null);
  }
}

// A new screen: nothing of the one before is kept, and the next drawMarkup starts afresh.
export function replaceMarkup(mount, markup) {
  drawn.delete(mount);
  mount.innerHTML = markup;
}
