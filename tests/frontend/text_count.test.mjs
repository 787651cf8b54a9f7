// The count beside the editor: words (a character each in Chinese, Japanese and Korean)
// and characters (all but white space).
import { test } from "node:test";
import assert from "node:assert/strict";

import { countText } from "../../frontend/lib/text_count.js";

test("words and characters, CJK counted by character", () => {
  const cases = [
    ["", 0, 0],
    ["   \n\t ", 0, 0],
    ["Hello, world!", 2, 12],
    ["don't stop — well-known", 3, 20],
    ["# Title\n\n*emphasis* and `code`", 4, 25],
    ["中文字数", 4, 4],
    ["我用 PostWren 写作。", 5, 13],
    ["日本語とカタカナ", 8, 8],
    ["한국어 문장", 5, 5],
    ["x = 42, 3.14", 4, 9],
    ["𝒜 emoji 😀", 2, 7],
  ];
  for (const [text, words, characters] of cases) assert.deepEqual(countText(text), { words, characters }, text);
});
