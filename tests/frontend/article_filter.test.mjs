// The article filter: what the Recent list and the Folders tree keep for a filter.
import { test } from "node:test";
import assert from "node:assert/strict";

import { filterWords, listIndex, matching, treeIndex, treeMatches } from "../../frontend/lib/article_filter.js";

const articles = [
  { relativePath: "notes/river.md", fileName: "river.md", title: "The River Bends" },
  { relativePath: "mill.md", fileName: "mill.md", title: "" },
  { relativePath: "zh/茶.md", fileName: "茶.md", title: "喝茶的时间" },
  { relativePath: "bridge-notes.md", fileName: "bridge-notes.md", title: "Über die Brücke" },
];

test("the Recent list keeps the articles whose title or file name holds every word", () => {
  const keys = listIndex(articles);
  const cases = [
    // [filter, relative paths kept, in the list's order]
    ["", ["notes/river.md", "mill.md", "zh/茶.md", "bridge-notes.md"]],
    ["   ", ["notes/river.md", "mill.md", "zh/茶.md", "bridge-notes.md"]],
    ["river", ["notes/river.md"]],
    ["RIVER", ["notes/river.md"]],
    ["bends the", ["notes/river.md"]],
    ["mill.md", ["mill.md"]],
    [".md", ["notes/river.md", "mill.md", "zh/茶.md", "bridge-notes.md"]],
    ["喝茶", ["zh/茶.md"]],
    ["茶.md", ["zh/茶.md"]],
    ["über", ["bridge-notes.md"]],
    ["notes", ["bridge-notes.md"]], // the file name, not the folder
    ["river mill", []],
    // A word does not reach across the title into the file name.
    ["bendsriver", []],
    ["bends\nriver", ["notes/river.md"]],
  ];
  for (const [filter, kept] of cases) {
    assert.deepEqual(matching(keys, filterWords(filter)).map((i) => articles[i].relativePath), kept, filter);
  }
});

const tree = [
  { name: "notes", relativePath: "notes", isDirectory: true, children: [
    { name: "deep", relativePath: "notes/deep", isDirectory: true, children: [
      { name: "pond.md", relativePath: "notes/deep/pond.md", isDirectory: false },
    ] },
    { name: "river.md", relativePath: "notes/river.md", isDirectory: false },
    { name: "empty", relativePath: "notes/empty", isDirectory: true, children: [] },
  ] },
  { name: "river-folder", relativePath: "river-folder", isDirectory: true, children: [] },
  { name: "mill.md", relativePath: "mill.md", isDirectory: false },
];
const titles = new Map([["notes/river.md", "The River Bends"], ["notes/deep/pond.md", "Still Water"]]);

test("the tree keeps the files that match, each under its folders, and no folder for its name", () => {
  const entries = treeIndex(tree, titles);
  const rows = (filter) => treeMatches(entries, filterWords(filter)).map((r) => `${r.depth}:${r.node.relativePath}`);
  const cases = [
    ["river", ["0:notes", "1:notes/river.md"]],
    ["water", ["0:notes", "1:notes/deep", "2:notes/deep/pond.md"]],
    ["pond", ["0:notes", "1:notes/deep", "2:notes/deep/pond.md"]],
    [".md", ["0:notes", "1:notes/deep", "2:notes/deep/pond.md", "1:notes/river.md", "0:mill.md"]],
    ["mill", ["0:mill.md"]],
    ["deep", []],
    ["empty", []],
    ["still bends", []],
  ];
  for (const [filter, kept] of cases) assert.deepEqual(rows(filter), kept, filter);
});

test("the tree's index holds every node in display order with its folder", () => {
  const entries = treeIndex(tree, titles);
  assert.deepEqual(entries.map((e) => [e.node.relativePath, e.depth, e.parent]), [
    ["notes", 0, -1], ["notes/deep", 1, 0], ["notes/deep/pond.md", 2, 1], ["notes/river.md", 1, 0],
    ["notes/empty", 1, 0], ["river-folder", 0, -1], ["mill.md", 0, -1],
  ]);
  assert.equal(entries[0].key, null);
  assert.equal(entries[3].key, "the river bends\nriver.md");
  assert.equal(entries[6].key, "\nmill.md");
});
