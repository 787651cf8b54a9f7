// What a key typed into the article filter costs at 10,000 articles (in 100 folders),
// for the Recent list and the Folders tree: building the index once, then the filter
// after each key of a word typed letter by letter and taken back again. The page then
// draws only the entries in view (views/entry_list.js), whatever the count.
//
// usage: node bench/article_filter_bench.mjs [ARTICLES]
import { performance } from "node:perf_hooks";

import { filterWords, listIndex, matching, treeIndex, treeMatches } from "../frontend/lib/article_filter.js";

const count = Number(process.argv[2] ?? 10000);
const WORDS = ["river", "mill", "bridge", "road", "water", "stone", "field", "lantern", "harbour", "orchard"];

const articles = [];
const folders = new Map();
for (let i = 0; i < count; i += 1) {
  const folder = `folder-${i % 100}`;
  const fileName = `${WORDS[i % WORDS.length]}-${i}.md`;
  const relativePath = `${folder}/${fileName}`;
  articles.push({ relativePath, fileName, title: `${WORDS[(i * 7) % WORDS.length]} notes number ${i}` });
  if (!folders.has(folder)) folders.set(folder, []);
  folders.get(folder).push({ name: fileName, relativePath, isDirectory: false });
}
const tree = [...folders].map(([name, children]) => ({ name, relativePath: name, isDirectory: true, children }));
const titles = new Map(articles.map((meta) => [meta.relativePath, meta.title]));

function time(what, run, times = 1) {
  const start = performance.now();
  let result;
  for (let i = 0; i < times; i += 1) result = run();
  const ms = (performance.now() - start) / times;
  return { what, ms, result };
}

const typed = "lantern 4";
const filters = [...typed].map((_, i) => typed.slice(0, i + 1));
filters.push(...filters.slice(0, -1).reverse(), "");

const listKeys = time("Recent index", () => listIndex(articles), 20);
const treeEntries = time("Folders index", () => treeIndex(tree, titles), 20);
console.log(`${count} articles`);
for (const built of [listKeys, treeEntries]) console.log(`  ${built.what}: ${built.ms.toFixed(2)} ms, once per change`);

for (const [name, filter] of [
  ["Recent", (words) => matching(listKeys.result, words).length],
  ["Folders", (words) => treeMatches(treeEntries.result, words).length],
]) {
  const keys = filters.filter(Boolean).map((text) => time(text, () => filter(filterWords(text)), 20));
  const worst = keys.reduce((a, b) => (b.ms > a.ms ? b : a));
  const mean = keys.reduce((sum, key) => sum + key.ms, 0) / keys.length;
  console.log(`  ${name} filter per key: mean ${mean.toFixed(2)} ms, worst ${worst.ms.toFixed(2)} ms ` +
    `("${worst.what}", ${worst.result} rows)`);
}
