// What the page works out about articles on its own: the editor's front-matter fields,
// the path of a new article, and the folder tree as rows with the files it cannot open.

const FIELDS = ["title", "tags", "category", "summary", "cover"];

// The largest article body the editor holds, in UTF-8 bytes: what the back end opens
// and keeps in a recovery copy.
export const MAX_ARTICLE_BYTES = 20 * 1024 * 1024;

// "a, b,, a ,c" -> ["a", "b", "c"]: trimmed, empty entries and repeats left out.
export function parseTags(text) {
  const tags = [];
  for (const part of String(text ?? "").split(/[,，]/)) {
    const tag = part.trim();
    if (tag && !tags.includes(tag)) tags.push(tag);
  }
  return tags;
}

// The editor's fields (all text) for an article's meta.
export function fieldsFromMeta(meta) {
  return {
    title: meta?.title ?? "",
    tags: (meta?.tags ?? []).join(", "),
    category: meta?.category ?? "",
    summary: meta?.summary ?? "",
    cover: meta?.cover ?? "",
  };
}

// The front matter to send with a write of an article whose meta was `before`. A
// filled field is sent; a field left empty is sent empty only when the article had a
// value, to clear it (the back end keeps a stored value when a member is absent), and
// left out otherwise, so the file gains no empty keys. A blank title is always left
// out: the back end then takes the body's first heading.
export function frontMatterFromFields(fields, before = {}) {
  const frontMatter = {};
  for (const key of FIELDS) {
    if (key === "tags") {
      const tags = parseTags(fields.tags);
      if (tags.length || before.tags?.length) frontMatter.tags = tags;
    } else {
      const value = String(fields[key] ?? "").trim();
      if (value || (before[key] && key !== "title")) frontMatter[key] = value;
    }
  }
  return frontMatter;
}

// A file-name stem for a title: letters and digits of any script kept, runs of
// anything else become one "-".
export function slug(title) {
  const stem = String(title ?? "")
    .normalize("NFKC")
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 60)
    .replace(/-+$/, "");
  return stem || "untitled";
}

// The relative path for a new article in `folder` ("" for the top) that none of
// `existingPaths` is: "<slug>.md", else "<slug>-2.md", "<slug>-3.md" ... Compared
// without regard to letter case. The back end creates it only where nothing is, so a
// name taken on disk meanwhile is added to the paths and the next one tried.
export function newArticlePath(existingPaths, folder, title) {
  const taken = new Set(existingPaths.map((p) => p.toLowerCase()));
  const prefix = folder ? folder.replace(/\/+$/, "") + "/" : "";
  const stem = slug(title);
  for (let n = 1; ; n += 1) {
    const path = `${prefix}${stem}${n === 1 ? "" : `-${n}`}.md`;
    if (!taken.has(path.toLowerCase())) return path;
  }
}

// Every path in the tree, folders included.
export function treePaths(nodes, paths = []) {
  for (const node of nodes) {
    paths.push(node.relativePath);
    if (node.isDirectory) treePaths(node.children ?? [], paths);
  }
  return paths;
}

// The reasons, as keys of the text tables.
export const NAME_NOT_UTF8 = "lists.nameNotUtf8";
export const FOLDER_NOT_UTF8 = "lists.folderNotUtf8";

// The files of the tree that cannot be opened, each with why: a name that is not UTF-8
// reaches the page with U+FFFD in its place, and such a path names no file; so do the
// paths below a folder of such a name.
export function unopenableFiles(nodes, reasons = new Map(), inherited = null) {
  for (const node of nodes) {
    if (node.isDirectory) {
      unopenableFiles(node.children ?? [], reasons, node.nameNotUtf8 ? FOLDER_NOT_UTF8 : inherited);
    } else if (node.nameNotUtf8 || inherited) {
      reasons.set(node.relativePath, node.nameNotUtf8 ? NAME_NOT_UTF8 : inherited);
    }
  }
  return reasons;
}

// The folder that holds a relative path ("" for the top).
export function folderOf(relativePath) {
  const cut = relativePath.lastIndexOf("/");
  return cut < 0 ? "" : relativePath.slice(0, cut);
}

// The tree as rows in display order, each {node, depth}; the children of a folder
// follow it only when its path is in `expanded`.
export function treeRows(nodes, expanded, depth = 0, rows = []) {
  for (const node of nodes) {
    rows.push({ node, depth });
    if (node.isDirectory && expanded.has(node.relativePath)) treeRows(node.children ?? [], expanded, depth + 1, rows);
  }
  return rows;
}
