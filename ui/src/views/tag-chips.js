import { escapeHtml } from '../escape.js';

// A PC's tags as small chips; a row has room for a few, the card for all of them.
export function tagChips(tags, { most = Infinity } = {}) {
  if (tags.length === 0) {
    return '';
  }
  const shown = tags.length > most ? tags.slice(0, most) : tags;
  let chips = '';
  for (const tag of shown) {
    chips += `<span class="tag-chip">${escapeHtml(tag)}</span>`;
  }
  if (shown.length < tags.length) {
    chips += `<span class="tag-chip tag-more" title="${escapeHtml(tags.slice(most).join(', '))}">+${tags.length - most}</span>`;
  }
  return chips;
}
