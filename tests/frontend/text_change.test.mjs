// The stretch in which a file taken in differs from the editor's text, and a text's
// length in UTF-8 bytes.
import { test } from "node:test";
import assert from "node:assert/strict";

import { textChange, utf8Length } from "../../frontend/lib/text_change.js";

// Applies a change as the editor would.
const applied = (before, { from, to, insert }) => before.slice(0, from) + insert + before.slice(to);

test("only the stretch that differs is replaced, never half a character", () => {
  const cases = [
    // [name, before, after, the change]
    ["a line appended", "# T\n\nbody\n", "# T\n\nbody\nmore\n", { from: 10, to: 10, insert: "more\n" }],
    ["a word changed inside", "one two three", "one 2 three", { from: 4, to: 7, insert: "2" }],
    ["the start removed", "abcdef", "def", { from: 0, to: 3, insert: "" }],
    ["all of it", "abc", "xyz", { from: 0, to: 3, insert: "xyz" }],
    ["into an empty text", "", "new", { from: 0, to: 0, insert: "new" }],
    // The two emoji share their first UTF-16 unit: the change takes the whole character.
    ["an astral character", "a😀b", "a😁b", { from: 1, to: 3, insert: "😁" }],
    ["a repeat, at its end", "aaa", "aaaa", { from: 3, to: 3, insert: "a" }],
  ];
  for (const [name, before, after, expected] of cases) {
    const change = textChange(before, after);
    assert.deepEqual(change, expected, name);
    assert.equal(applied(before, change), after, name);
  }
  assert.equal(textChange("same", "same"), null);
});

test("lengths are counted in UTF-8 bytes", () => {
  const cases = [["", 0], ["abc", 3], ["é", 2], ["中文", 6], ["😀", 4], ["a\ud800b", 5]];
  for (const [text, bytes] of cases) assert.equal(utf8Length(text), bytes, JSON.stringify(text));
  assert.equal(utf8Length("é中😀".repeat(1000)), new TextEncoder().encode("é中😀".repeat(1000)).length);
});
