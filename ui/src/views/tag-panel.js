import { escapeHtml, handlerCall } from '../escape.js';
import { state } from '../state.js';
import { tagCounts, tagsInUse } from '../tags.js';

export const UNTAGGED = '태그 없음';
export const ANY_TAG = '하나라도';

function tagButton(label, count, pressed, onclick, extraClass = '') {
  return (
    `<button class="tag-filter${extraClass}" aria-pressed="${pressed}" onclick="${onclick}">` +
    `<span class="tag-filter-name">${escapeHtml(label)}</span> <span class="tag-count">${count}</span></button>`
  );
}

// Every tag in use with the number of PCs carrying it, and "태그 없음"; a chosen tag that no PC
// carries any more stays until it is clicked off, so that the list never hides for a tag
// that cannot be seen. Nothing while no PC has a tag and nothing is chosen.
export function tagPanel() {
  const { connections, tagFilter } = state;
  const inUse = tagsInUse(connections);
  const { untagged } = tagCounts(connections);
  const chosen = new Set(tagFilter.tags);
  if (inUse.length === 0 && chosen.size === 0 && !tagFilter.untagged) {
    return '';
  }
  let buttons = '';
  const seen = new Set();
  for (const { key, tag, count } of inUse) {
    seen.add(key);
    buttons += tagButton(tag, count, chosen.has(key), handlerCall('__toggleTag', key));
  }
  for (const key of tagFilter.tags) {
    if (!seen.has(key)) {
      buttons += tagButton(key, 0, true, handlerCall('__toggleTag', key));
    }
  }
  buttons += tagButton(UNTAGGED, untagged, tagFilter.untagged, handlerCall('__toggleUntagged'), ' tag-none');
  return (
    `<div id="tag-panel" class="tag-panel" role="group" aria-label="태그">` +
    `<div class="tag-panel-tags">${buttons}</div>` +
    `<button id="tag-any" class="filter-toggle" role="switch" aria-checked="${tagFilter.any}" ` +
    `title="고른 태그 중 하나라도 있는 PC 보기" onclick="__toggleTagAny()">${ANY_TAG}</button>` +
    `</div>`
  );
}


