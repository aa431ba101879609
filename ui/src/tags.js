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
const preparedSets = new Map();
const NO_TAGS = { keys: [], text: '' };

export function preparedTags(connection) {
  const tags = tagsOf(connection);
  if (tags.length === 0) {
    return NO_TAGS;
  }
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

// Every tag of `connections` with the number of PCs that carry it, by folded form, shown as
// the first spelling met, and the number of PCs without tags; kept per list, as lists are
// replaced, never changed in place.
const counted = new WeakMap();

export function tagCounts(connections) {
  let counts = counted.get(connections);
  if (counts !== undefined) {
    return counts;
  }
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
  counts = { tags: byKey, untagged };
  counted.set(connections, counts);
  return counts;
}

const collator = new Intl.Collator('ko', { numeric: true });

// The tags in use, in name order, for the panel and the suggestions.
const listed = new WeakMap();

export function tagsInUse(connections) {
  let list = listed.get(connections);
  if (list === undefined) {
    list = [...tagCounts(connections).tags.values()].sort((a, b) => collator.compare(a.tag, b.tag));
    listed.set(connections, list);
  }
  return list;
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
