// The editor's view as the View menu changes it, the preview's style, and scrolling the
// two sides of the split together.
import { test } from "node:test";
import assert from "node:assert/strict";

import { DEFAULT_VIEW, matchingScrollTop, previewStyle, viewAfter, viewState } from "../../frontend/lib/view.js";

test("each View item changes the view as it is named", () => {
  const preview = { ...DEFAULT_VIEW, mode: "preview" };
  const cases = [
    [DEFAULT_VIEW, "view/split", { mode: "split" }],
    [DEFAULT_VIEW, "view/preview", { mode: "preview" }],
    [preview, "view/edit", { mode: "edit" }],
    [DEFAULT_VIEW, "view/sync-scroll", { syncScroll: false }],
    [{ ...DEFAULT_VIEW, syncScroll: false }, "view/sync-scroll", { syncScroll: true }],
    // A width or the style panel chosen from the editor alone shows the preview ...
    [DEFAULT_VIEW, "view/mobile", { device: "mobile", mode: "preview" }],
    [DEFAULT_VIEW, "view/style-panel", { stylePanel: true, mode: "preview" }],
    // ... and leaves a split as it is.
    [{ ...DEFAULT_VIEW, mode: "split", device: "mobile" }, "view/desktop", { mode: "split", device: "desktop" }],
    [{ ...DEFAULT_VIEW, stylePanel: true }, "view/style-panel", { stylePanel: false, mode: "edit" }],
  ];
  for (const [before, id, changed] of cases) {
    assert.deepEqual(viewAfter(before, id), { ...before, ...changed }, `${id} from ${JSON.stringify(before)}`);
  }
  assert.equal(viewAfter(DEFAULT_VIEW, "view/zoom"), null);
  assert.equal(viewAfter(DEFAULT_VIEW, "file/save"), null);
  assert.equal(DEFAULT_VIEW.mode, "edit");
});

test("the preview's column and what its bar says", () => {
  const desktop = { ...DEFAULT_VIEW, fontSize: 18, width: 960 };
  assert.deepEqual(previewStyle(desktop), { fontSize: "18px", maxWidth: "960px" });
  assert.deepEqual(previewStyle({ ...desktop, width: 0 }), { fontSize: "18px", maxWidth: "none" });
  assert.deepEqual(previewStyle({ ...desktop, device: "mobile" }), { fontSize: "18px", maxWidth: "375px" });
  assert.equal(viewState({ ...desktop, mode: "preview" }), "Desktop width");
  assert.equal(viewState({ ...desktop, mode: "split" }), "Desktop width · scrolls with the editor");
  assert.equal(viewState({ ...desktop, mode: "split", device: "mobile", syncScroll: false }),
    "Mobile width (375 px) · scrolls on its own");
});

test("the other side scrolls to the same share of its content", () => {
  const side = (scrollTop, scrollHeight, clientHeight) => ({ scrollTop, scrollHeight, clientHeight });
  const cases = [
    [side(0, 1000, 200), side(0, 3000, 500), 0],
    [side(400, 1000, 200), side(0, 3000, 500), 1250],
    [side(800, 1000, 200), side(0, 3000, 500), 2500],
    [side(100, 1000, 200), side(0, 400, 400), 0], // nothing to scroll on the other side
    [side(0, 300, 300), side(900, 3000, 500), 0], // nor on this one
  ];
  for (const [from, to, top] of cases) assert.equal(matchingScrollTop(from, to), top, JSON.stringify([from, to]));
});
