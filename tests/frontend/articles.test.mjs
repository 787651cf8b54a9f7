// The page's own article logic: front-matter fields both ways, new article paths,
// the folder tree as rows and the files in it that cannot be opened.
import { test } from "node:test";
import assert from "node:assert/strict";

import {
  FOLDER_NOT_UTF8, NAME_NOT_UTF8, fieldsFromMeta, folderOf, frontMatterFromFields, newArticlePath, parseTags, slug,
  treePaths, treeRows, unopenableFiles,
} from "../../frontend/lib/articles.js";

test("tags are split at commas, trimmed, without blanks or repeats", () => {
  const cases = [
    ["", []],
    ["  ", []],
    ["a", ["a"]],
    ["a, b,, a ,c", ["a", "b", "c"]],
    ["写作，发布", ["写作", "发布"]],
    [null, []],
  ];
  for (const [text, tags] of cases) assert.deepEqual(parseTags(text), tags, JSON.stringify(text));
});

test("the fields of a meta come back as the same front matter", () => {
  const meta = { title: "Hello", tags: ["x", "y"], category: "News", summary: "S", cover: "c.png" };
  assert.deepEqual(fieldsFromMeta(meta), { title: "Hello", tags: "x, y", category: "News", summary: "S", cover: "c.png" });
  assert.deepEqual(frontMatterFromFields(fieldsFromMeta(meta)), meta);
});

test("a cleared field is sent empty only when the article had it; a blank title is left to the heading", () => {
  const empty = { title: "  ", tags: "", category: "", summary: " ", cover: "" };
  assert.deepEqual(frontMatterFromFields(empty), {});
  const before = { title: "Old", tags: ["x"], category: "News", cover: "c.png" };
  assert.deepEqual(frontMatterFromFields(empty, before), { tags: [], category: "", cover: "" });
  assert.deepEqual(fieldsFromMeta({ title: "T" }), { title: "T", tags: "", category: "", summary: "", cover: "" });
});

test("slugs keep letters and digits of any script", () => {
  const cases = [
    ["Hello, World!", "hello-world"],
    ["  --  ", "untitled"],
    ["发布 到 平台", "发布-到-平台"],
    ["Ｆｕｌｌ width 2", "full-width-2"],
    ["a".repeat(70), "a".repeat(60)],
  ];
  for (const [title, stem] of cases) assert.equal(slug(title), stem, title);
});

test("a new article never takes the path of an existing one", () => {
  const existing = ["untitled.md", "notes/untitled.md", "notes/Untitled-2.md"];
  assert.equal(newArticlePath(existing, "", "Untitled"), "untitled-2.md");
  assert.equal(newArticlePath(existing, "notes", "untitled"), "notes/untitled-3.md");
  assert.equal(newArticlePath(existing, "notes/", "Fresh idea"), "notes/fresh-idea.md");
  assert.equal(newArticlePath([], "", ""), "untitled.md");
});

test("the folder of a path", () => {
  assert.equal(folderOf("a.md"), "");
  assert.equal(folderOf("x/y/a.md"), "x/y");
});

test("tree rows show a folder's children only when it is expanded", () => {
  const tree = [
    { name: "drafts", relativePath: "drafts", isDirectory: true, children: [
      { name: "deep", relativePath: "drafts/deep", isDirectory: true, children: [
        { name: "c.md", relativePath: "drafts/deep/c.md", isDirectory: false },
      ] },
      { name: "b.md", relativePath: "drafts/b.md", isDirectory: false },
    ] },
    { name: "empty", relativePath: "empty", isDirectory: true, children: [] },
    { name: "a.md", relativePath: "a.md", isDirectory: false },
  ];
  const rows = (expanded) => treeRows(tree, new Set(expanded)).map((r) => `${r.depth}:${r.node.relativePath}`);
  assert.deepEqual(rows([]), ["0:drafts", "0:empty", "0:a.md"]);
  assert.deepEqual(rows(["drafts"]), ["0:drafts", "1:drafts/deep", "1:drafts/b.md", "0:empty", "0:a.md"]);
  // A folder inside a collapsed one stays hidden even when it is marked expanded.
  assert.deepEqual(rows(["drafts/deep", "empty"]), ["0:drafts", "0:empty", "0:a.md"]);
  assert.deepEqual(rows(["drafts", "drafts/deep"]).slice(0, 3), ["0:drafts", "1:drafts/deep", "2:drafts/deep/c.md"]);
});

test("files whose name or folder's name is not UTF-8 cannot be opened, and say why", () => {
  const tree = [
    { name: "caf\uFFFD.md", relativePath: "caf\uFFFD.md", isDirectory: false, nameNotUtf8: true },
    { name: "caf\u00E9.md", relativePath: "caf\u00E9.md", isDirectory: false },
    { name: "d\uFFFDp", relativePath: "d\uFFFDp", isDirectory: true, nameNotUtf8: true, children: [
      { name: "sub", relativePath: "d\uFFFDp/sub", isDirectory: true, children: [
        { name: "a.md", relativePath: "d\uFFFDp/sub/a.md", isDirectory: false },
      ] },
    ] },
    { name: "ok", relativePath: "ok", isDirectory: true, children: [
      { name: "b.md", relativePath: "ok/b.md", isDirectory: false },
    ] },
  ];
  assert.deepEqual([...unopenableFiles(tree)], [
    ["caf\uFFFD.md", NAME_NOT_UTF8],
    ["d\uFFFDp/sub/a.md", FOLDER_NOT_UTF8],
  ]);
  assert.deepEqual(treePaths(tree),
    ["caf\uFFFD.md", "caf\u00E9.md", "d\uFFFDp", "d\uFFFDp/sub", "d\uFFFDp/sub/a.md", "ok", "ok/b.md"]);
});
