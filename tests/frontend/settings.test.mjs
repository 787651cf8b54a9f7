// Changes to the settings view: nothing else in the view is touched.
import { test } from "node:test";
import assert from "node:assert/strict";

import { withChanges, workspaceSyncFrom } from "../../frontend/lib/settings.js";

test("a change replaces only its members and leaves the given view alone", () => {
  const view = { language: "en", historyLimit: 5, workspaceSync: { provider: "none", githubRepo: null, autoSync: false } };
  const copy = structuredClone(view);
  assert.deepEqual(withChanges(view, null, { language: "de" }), { ...view, language: "de" });
  assert.deepEqual(withChanges(view, "workspaceSync", { provider: "github" }).workspaceSync,
    { provider: "github", githubRepo: null, autoSync: false });
  assert.deepEqual(view, copy);
});

test("the sync form's blank texts are absent values", () => {
  assert.deepEqual(workspaceSyncFrom({ provider: "github", repo: " me/notes ", branch: "", token: "  ", autoSync: 1 }),
    { provider: "github", githubRepo: "me/notes", githubBranch: null, githubToken: null, autoSync: true });
});
