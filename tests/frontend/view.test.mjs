// The editor's view as the View menu changes it, the preview's style, and scrolling the
// two sides of the split together.
import { test } from "node:test";
import assert from "node:assert/strict";

import { DEFAULT_VIEW, previewStyle, viewAfter, viewState } from "../../frontend/lib/view.js";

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
  const desktop = { ...DEFAULT_VIEW, fontSize: "18px", width: 960 };
  assert.deepEqual(previewStyle(desktop), { fontSize: "18px", maxWidth: "960px" });
  assert.deepEqual(previewStyle({ ...desktop, width: 0 }), { fontSize: "18px", maxWidth: "none" });
  assert.deepEqual(previewStyle({ ...desktop, device: "mobile" }), { fontSize: "18px", maxWidth: "375px" });
  assert.equal(viewState({ ...desktop, mode: "preview" }), "Desktop width");
  assert.equal(viewState({ ...desktop, mode: "split" }), "Desktop width · scrolls with the editor");
  assert.equal(viewState({ ...desktop, mode: "split", device: "mobile", syncScroll: false }),
    "Mobile width (375 px) · scrolls on its own");
});
