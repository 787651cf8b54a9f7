// Finding an article among thousands as the writer types. Each article's title and
// file name are lower-cased once, when the lists change, into one key; a key pressed in
// the filter then costs one pass over those keys, whatever the page shows.

// The filter's words, lower-cased: an article is shown when its key holds every one.
export function filterWords(text) {
  return String(text ?? "").toLowerCase().split(/\s+/).filter(Boolean);
}

// What an article is found by: its title and its file name.
export function searchKey(title, fileName) {
  return `${title ?? ""}\n${fileName ?? ""}`.toLowerCase();
}

function holdsAll(key, words) {
  for (const word of words) if (!key.includes(word)) return false;
  return true;
}

// The Recent list's index: one key per article, in the list's order.
export function listIndex(articles) {
  return articles.map((meta) => searchKey(meta.title, meta.fileName));
}

// The positions of the keys that hold every word, in order; every position when there
// are no words.
export function matching(keys, words) {
  const found = [];
  for (let i = 0; i < keys.length; i += 1) if (holdsAll(keys[i], words)) found.push(i);
  return found;
}

// The Folders tree's index: every node in display order with its depth, the position
// of its folder (-1 at the top) and, for a file, its key (its title from `titles`, a
// map from relative path to title, and its name).
export function treeIndex(nodes, titles = new Map()) {
  const entries = [];
  const visit = (children, depth, parent) => {
    for (const node of children) {
      const position = entries.length;
      const key = node.isDirectory ? null : searchKey(titles.get(node.relativePath), node.name);
      entries.push({ node, depth, parent, key });
      if (node.isDirectory) visit(node.children ?? [], depth + 1, position);
    }
  };
  visit(nodes, 0, -1);
  return entries;
}

// The tree's rows for a filter of `words` (not none): the files whose key holds them
// all, each under its folders, in display order.
export function treeMatches(entries, words) {
  const shown = new Uint8Array(entries.length);
  for (let i = 0; i < entries.length; i += 1) {
    if (entries[i].key === null || !holdsAll(entries[i].key, words)) continue;
    for (let at = i; at >= 0 && !shown[at]; at = entries[at].parent) shown[at] = 1;
  }
  return entries.filter((_, i) => shown[i]);
}
