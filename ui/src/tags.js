import { state } from './state.js';

// A PC's tags, as the back end keeps them: trimmed, composed, one per spelling ignoring case.
// The page compares them by their folded form, which it works out once per spelling.
export const MOST_TAGS = 20;
export const MOST_TAG_CHARACTERS = 40;

const foldedTags = new Map();

export function tagKey(tag) {
  let key = foldedTags.get(tag);
  if (key === undefined) {
    key = String(tag).normalize('NFC').toLowerCase();
    foldedTags.set(tag, key);
  }
  return key;
}

export function tagsOf(connection) {
  return Array.isArray(connection.tags) ? connection.tags : [];
}

// What the filter and the search compare of a PC's tags, kept per set of tags: a health tick
// brings new records with the same tags, and thousands of PCs share a few sets.
// The list keeps the records of unchanged PCs, and with them their lists of tags, which are
// found first by themselves.
const preparedSets = new Map();
const preparedLists = new WeakMap();
const NO_TAGS = { keys: [], text: '' };

export function preparedTags(connection) {
  const tags = tagsOf(connection);
  if (tags.length === 0) {
    return NO_TAGS;
  }
  const known = preparedLists.get(tags);
  if (known !== undefined) {
    return known;
  }
  const prepared = preparedSet(tags);
  preparedLists.set(tags, prepared);
  return prepared;
}

function preparedSet(tags) {
  const joined = tags.length === 1 ? tags[0] : tags.join('\n');
  let prepared = preparedSets.get(joined);
  if (prepared === undefined) {
    const keys = tags.map(tagKey);
    prepared = { keys, text: keys.join('\n') };
    if (preparedSets.size >= 100000) {
      preparedSets.clear();
    }
    preparedSets.set(joined, prepared);
  }
  return prepared;
}

// The tag as typed, made what the back end keeps: trimmed and composed; null when nothing is
// left of it.
export function cleanTag(text) {
  const tag = String(text).trim().normalize('NFC');
  return tag === '' ? null : tag;
}

export function tagLength(tag) {
  return [...tag].length;
}

// Tags from another machine, which must not cost the PC: what cannot be a tag is passed over
// and only the first ones that fit are kept, as the back end does with a file.
export function cleanedTags(given) {
  if (!Array.isArray(given)) {
    return [];
  }
  const tags = [];
  const held = new Set();
  for (const text of given) {
    const tag = typeof text === 'string' ? cleanTag(text) : null;
    if (tag === null || tagLength(tag) > MOST_TAG_CHARACTERS || held.has(tagKey(tag))) {
      continue;
    }
    held.add(tagKey(tag));
    tags.push(tag);
    if (tags.length === MOST_TAGS) {
      break;
    }
  }
  return tags;
}

function sameTags(a, b) {
  const left = a.tags;
  const right = b.tags;
  if (left === right) {
    return true;
  }
  const leftCount = Array.isArray(left) ? left.length : 0;
  if (leftCount !== (Array.isArray(right) ? right.length : 0)) {
    return false;
  }
  for (let index = 0; index < leftCount; index += 1) {
    if (left[index] !== right[index]) {
      return false;
    }
  }
  return true;
}

// Whether every place of `after` holds the tags of the same place of `before`: one pass of
// a few comparisons per PC, where counting again would fold and look up every tag.
function tagsUnchanged(before, after) {
  if (before.length !== after.length) {
    return false;
  }
  for (let index = 0; index < after.length; index += 1) {
    if (!sameTags(before[index], after[index])) {
      return false;
    }
  }
  return true;
}

// Every tag of `connections` with the number of PCs that carry it, by folded form, shown as
// the first spelling met, and the number of PCs without tags. Lists are replaced, never
// changed in place, and a health tick brings a new one with the same tags: the counts hold
// until a list changes a tag.
let lastCounted = { connections: null, counts: null };

export function tagCounts(connections) {
  const before = lastCounted;
  if (before.connections === connections) {
    return before.counts;
  }
  if (before.connections !== null && tagsUnchanged(before.connections, connections)) {
    lastCounted = { connections, counts: before.counts };
    return before.counts;
  }
  const counts = countTags(connections);
  lastCounted = { connections, counts };
  return counts;
}

function countTags(connections) {
  const byKey = new Map();
  let untagged = 0;
  for (const connection of connections) {
    const tags = tagsOf(connection);
    if (tags.length === 0) {
      untagged += 1;
      continue;
    }
    const { keys } = preparedTags(connection);
    for (let index = 0; index < keys.length; index += 1) {
      const entry = byKey.get(keys[index]);
      if (entry === undefined) {
        byKey.set(keys[index], { key: keys[index], tag: tags[index], count: 1 });
      } else {
        entry.count += 1;
      }
    }
  }
  return { tags: byKey, untagged, sorted: null };
}

const collator = new Intl.Collator('ko', { numeric: true });

const inNameOrder = (counts) => [...counts.tags.values()].sort((a, b) => collator.compare(a.tag, b.tag));

// The tags of the page's list, in name order, for the panel and the suggestions; kept with the
// counts.
export function tagsInUse(connections) {
  const counts = tagCounts(connections);
  if (counts.sorted === null) {
    counts.sorted = inNameOrder(counts);
  }
  return counts.sorted;
}

// The same of some PCs, worked out each time: those of a selection.
export function tagsAmong(connections) {
  return inNameOrder(countTags(connections));
}

// The tag filter: the folded tags chosen, whether "태그 없음" is chosen, and whether a PC needs
// all of the chosen tags or any of them. Replaced, never changed in place.
export const NO_FILTER = Object.freeze({ tags: Object.freeze([]), untagged: false, any: false });

export function filterIsOn(filter) {
  return filter.tags.length > 0 || filter.untagged;
}

export function passesTagFilter(connection, filter) {
  const { keys } = preparedTags(connection);
  const chosen = filter.tags;
  if (filter.any) {
    if (filter.untagged && keys.length === 0) {
      return true;
    }
    for (const key of chosen) {
      if (keys.includes(key)) {
        return true;
      }
    }
    return false;
  }
  if (filter.untagged && keys.length > 0) {
    return false;
  }
  for (const key of chosen) {
    if (!keys.includes(key)) {
      return false;
    }
  }
  return true;
}

const FILTER_KEY = 'halvorin_tag_filter';

export function loadTagFilter() {
  try {
    const stored = JSON.parse(localStorage.getItem(FILTER_KEY) ?? 'null');
    if (stored !== null && typeof stored === 'object' && Array.isArray(stored.tags)) {
      state.tagFilter = Object.freeze({
        tags: Object.freeze(stored.tags.filter((tag) => typeof tag === 'string').map(tagKey)),
        untagged: stored.untagged === true,
        any: stored.any === true,
      });
      return;
    }
  } catch {
    // A value that is not ours filters nothing.
  }
  state.tagFilter = NO_FILTER;
}

export function rememberTagFilter() {
  const filter = state.tagFilter;
  if (!filterIsOn(filter) && !filter.any) {
    localStorage.removeItem(FILTER_KEY);
  } else {
    localStorage.setItem(FILTER_KEY, JSON.stringify(filter));
  }
}

export function withTagToggled(filter, key) {
  const tags = filter.tags.includes(key) ? filter.tags.filter((chosen) => chosen !== key) : [...filter.tags, key];
  return Object.freeze({ ...filter, tags: Object.freeze(tags) });
}
