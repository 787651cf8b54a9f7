// The settings' editor view, written back by the View menu and read at the next start,
// the interface theme, and the appearance the page's storage kept before the settings did.
import { test } from "node:test";
import assert from "node:assert/strict";

import {
  EDITOR_DEFAULTS, editorPreferences, sectionWithView, uiLook, viewOfPreferences,
} from "../../frontend/lib/editor_settings.js";
import { KEPT_KEY, carryKeptAppearance } from "../../frontend/lib/kept_appearance.js";
import { DEFAULT_VIEW, viewAfter } from "../../frontend/lib/view.js";

test("a view chosen is what the next start opens with, and nothing else of the section changes", () => {
  const stored = { ...EDITOR_DEFAULTS, fontFamily: "Georgia", customCss: "p { color: red }", themeName: "old" };
  let view = { ...DEFAULT_VIEW, ...viewOfPreferences(editorPreferences(stored)) };
  assert.deepEqual(view, { ...DEFAULT_VIEW, mode: "split", device: "desktop", syncScroll: true, fontSize: "16px" });
  for (const id of ["view/preview", "view/mobile", "view/sync-scroll"]) view = viewAfter(view, id);
  const written = sectionWithView(stored, { ...view, fontSize: "20px" });
  assert.deepEqual(written, { ...stored, viewMode: "preview", previewDevice: "mobile", syncScroll: false,
    fontSize: "20px" });
  assert.deepEqual(viewOfPreferences(editorPreferences(written)),
    { mode: "preview", device: "mobile", syncScroll: false, fontSize: "20px" });
});

test("the interface theme the page draws, with the writer's sound values only", () => {
  const cases = [
    [undefined, { theme: "serene", tokens: {} }],
    [{ theme: "", customTokens: null }, { theme: "serene", tokens: {} }],
    [{ theme: "ocean" }, { theme: "ocean", tokens: {} }],
    [{ theme: "neon", customTokens: { colorPrimary: "#ff0066" } }, { theme: "serene", tokens: { colorPrimary: "#ff0066" } }],
    [{ theme: "graphite", customTokens: { colorPrimary: "red; x: y", colorBgBase: "rgb(10 20 30)",
      colorTextBase: null, borderRadius: 8, fontFamily: "Inter, sans-serif" } },
    { theme: "graphite", tokens: { colorBgBase: "rgb(10 20 30)", borderRadius: 8, fontFamily: "Inter, sans-serif" } }],
    [{ theme: "serene", customTokens: { borderRadius: 4294967295, fontFamily: "a} b" } }, { theme: "serene", tokens: {} }],
  ];
  for (const [given, look] of cases) assert.deepEqual(uiLook(given), look, JSON.stringify(given));
});

// The page's storage as a map, and the changes made to the editor section.
function carry(kept, { updateFails = false, unreadable = false } = {}) {
  const items = new Map(kept === undefined ? [] : [[KEPT_KEY, kept]]);
  const storage = {
    getItem: (key) => {
      if (unreadable) throw new Error("SecurityError");
      return items.get(key) ?? null;
    },
    removeItem: (key) => items.delete(key),
  };
  const changes = [];
  const update = async (change) => {
    if (updateFails) throw new Error("set_settings failed");
    changes.push(change);
  };
  return carryKeptAppearance(storage, update).then(() => ({ changes, left: items.get(KEPT_KEY) ?? null }),
    (error) => ({ error: error.message, changes, left: items.get(KEPT_KEY) ?? null }));
}

test("the appearance the page's storage kept goes into the settings once, then out of the storage", async () => {
  const cases = [
    // [kept, how, what follows]
    ["dark", {}, { changes: [{ darkMode: true }], left: null }],
    ["light", {}, { changes: [{ darkMode: false }], left: null }],
    // "Follow the system" is no choice the settings hold: it only goes.
    ["system", {}, { changes: [], left: null }],
    [undefined, {}, { changes: [], left: null }],
    // A carry that fails is tried again at the next start.
    ["dark", { updateFails: true }, { error: "set_settings failed", changes: [], left: "dark" }],
    ["dark", { unreadable: true }, { changes: [], left: "dark" }],
  ];
  for (const [kept, how, after] of cases) assert.deepEqual(await carry(kept, how), after, `${kept} ${JSON.stringify(how)}`);
  assert.equal(await carryKeptAppearance(null, () => assert.fail("no storage, no change")), undefined);
});
