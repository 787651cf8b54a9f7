// Where the preview looks for an article's image: its own ones on the program's image
// scheme, as one encoded segment each; every other address as the article gives it.
import { test } from "node:test";
import assert from "node:assert/strict";

import { previewImageAddress } from "../../frontend/lib/preview_images.js";

test("the preview's address of an image", () => {
  const workspace = (path) => `postwren-image://localhost/workspace/${path}`;
  const file = (path) => `postwren-image://localhost/file/${path}`;
  const cases = [
    ["images/a.png", "notes/post.md", workspace("notes%2Fimages%2Fa.png")],
    ["a.png", "post.md", workspace("a.png")],
    ["./a.png", "post.md", workspace(".%2Fa.png")],
    // "../" stays for the program to judge against the workspace.
    ["../../a.png", "notes/post.md", workspace("notes%2F..%2F..%2Fa.png")],
    // As markdown-it writes addresses: percent-encoded, UTF-8.
    ["my%20pic%C3%A9.png", "post.md", workspace("my%20pic%C3%A9.png")],
    ["a.png?v=2#top", "post.md", workspace("a.png")],
    ["/home/writer/pics/a.png", "post.md", file("%2Fhome%2Fwriter%2Fpics%2Fa.png")],
    ["/abs.png", null, file("%2Fabs.png")],
    // No article: nothing to be relative to.
    ["a.png", null, null],
    ["https://example.org/a.png", "post.md", null],
    ["HTTP://example.org/a.png", "post.md", null],
    ["data:image/png;base64,AAAA", "post.md", null],
    ["//example.org/a.png", "post.md", null],
    ["#anchor", "post.md", null],
    ["", "post.md", null],
    ["?only-a-query", "post.md", null],
    ["bad%E0%A4%A.png", "post.md", null],
  ];
  for (const [src, article, expected] of cases) assert.equal(previewImageAddress(src, article), expected, src);
});
