import { escapeHtml } from '../escape.js';
import { MOST_TAGS, MOST_TAG_CHARACTERS, cleanTag, tagKey, tagLength } from '../tags.js';

export const TOO_LONG = `태그는 ${MOST_TAG_CHARACTERS}자까지입니다: `;
export const TOO_MANY = `태그는 PC마다 ${MOST_TAGS}개까지입니다.`;

// A field of tags in a dialog: the chips given so far, each with a button that takes it off,
// and a text box whose Enter or comma adds what was typed, with the tags in use suggested.
// `prefix` names its parts.
export function tagFieldMarkup(prefix, label = '태그') {
  return (
    `<div class="form-group"><label for="${prefix}-tags">${label}</label>` +
    `<div class="tag-field"><span id="${prefix}-tag-chips" class="tag-field-chips"></span>` +
    `<input type="text" id="${prefix}-tags" list="${prefix}-tag-suggestions" autocomplete="off" ` +
    `placeholder="Enter 또는 쉼표로 추가" aria-describedby="${prefix}-tag-hint"></div>` +
    `<datalist id="${prefix}-tag-suggestions"></datalist>` +
    `<div id="${prefix}-tag-hint" class="field-warning" role="alert"></div></div>`
  );
}

// The Enter handler of a dialog with a tag field: an Enter the field takes adds a tag, one in
// any other box submits. `field()` gives the field, attached once the dialog is open.
export function enterWithTagField(field, submit) {
  return (event) => {
    if (field().takeEnter(event)) {
      return;
    }
    if (event.target instanceof HTMLInputElement) {
      event.preventDefault();
      submit();
    }
  };
}

// Wires the field in `frame` (a modal's). `tags`: those it starts with; `suggestions`: the
// tags in use. Returns { tags(), takeEnter(event) }: tags() holds what is still typed in the
// box too; takeEnter tells whether an Enter in the dialog was the field's.
export function attachTagField(frame, prefix, { tags = [], suggestions = [] } = {}) {
  const box = frame.part(`${prefix}-tags`);
  const chips = frame.part(`${prefix}-tag-chips`);
  const list = frame.part(`${prefix}-tag-suggestions`);
  const hint = frame.part(`${prefix}-tag-hint`);
  let given = [...tags];

  const draw = () => {
    chips.innerHTML = given
      .map(
        (tag, index) =>
          `<span class="tag-chip">${escapeHtml(tag)}<button type="button" class="tag-chip-remove" ` +
          `data-index="${index}" aria-label="${escapeHtml(tag)} 빼기">×</button></span>`,
      )
      .join('');
    const held = new Set(given.map(tagKey));
    list.innerHTML = suggestions
      .filter((tag) => !held.has(tagKey(tag)))
      .map((tag) => `<option value="${escapeHtml(tag)}"></option>`)
      .join('');
  };

  // Adds what `text` holds; false when it could not be a tag.
  const add = (text) => {
    const tag = cleanTag(text);
    if (tag === null) {
      return true;
    }
    if (tagLength(tag) > MOST_TAG_CHARACTERS) {
      hint.textContent = `${TOO_LONG}${tag}`;
      return false;
    }
    if (given.some((held) => tagKey(held) === tagKey(tag))) {
      return true;
    }
    if (given.length >= MOST_TAGS) {
      hint.textContent = TOO_MANY;
      return false;
    }
    given.push(tag);
    hint.textContent = '';
    return true;
  };

  const addTyped = () => {
    if (add(box.value)) {
      box.value = '';
    }
    draw();
  };

  box.addEventListener('input', () => {
    if (!box.value.includes(',')) {
      return;
    }
    const parts = box.value.split(',');
    const rest = parts.pop();
    const refused = parts.filter((part) => !add(part));
    box.value = [...refused, rest].join(',');
    draw();
  });
  box.addEventListener('keydown', (event) => {
    if (event.isComposing || event.keyCode === 229) {
      return;
    }
    if (event.key === 'Backspace' && box.value === '' && given.length > 0) {
      event.preventDefault();
      given = given.slice(0, -1);
      hint.textContent = '';
      draw();
    }
  });
  chips.addEventListener('click', (event) => {
    const button = event.target instanceof Element ? event.target.closest('.tag-chip-remove') : null;
    if (button !== null) {
      given = given.filter((_, index) => index !== Number(button.dataset.index));
      draw();
      box.focus();
    }
  });
  draw();

  return {
    tags: () => {
      const typed = cleanTag(box.value);
      if (typed !== null && add(typed)) {
        box.value = '';
        draw();
      }
      return [...given];
    },
    takeEnter: (event) => {
      if (event.target !== box || box.value.trim() === '') {
        return false;
      }
      event.preventDefault();
      addTyped();
      return true;
    },
    hasRefusal: () => hint.textContent !== '',
  };
}
