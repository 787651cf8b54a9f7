// What the page says after an update check: only a build without an endpoint says so.
import { test } from "node:test";
import assert from "node:assert/strict";

import { NO_UPDATE_ENDPOINT, updateNotice } from "../../frontend/lib/updates.js";

test("each outcome of an update check has its own notice", () => {
  const cases = [
    [{ error: NO_UPDATE_ENDPOINT },
      { kind: "info", text: "This build of PostWren has no update endpoint: it cannot look for updates itself." }],
    [{ error: "looking for updates at https://download.example/latest.json is not built into this program" },
      { kind: "error", text: "PostWren 1.2.0 could not look for updates: looking for updates at " +
        "https://download.example/latest.json is not built into this program." }],
    [{ update: null }, { kind: "info", text: "PostWren 1.2.0 is the newest version." }],
    [{ update: { version: "1.3.0" } }, { kind: "info", text: "PostWren 1.3.0 is available (this is 1.2.0)." }],
  ];
  for (const [outcome, notice] of cases) assert.deepEqual(updateNotice(outcome, "1.2.0"), notice);
});
