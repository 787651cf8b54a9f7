// Time stamps as the page shows them.
import { test } from "node:test";
import assert from "node:assert/strict";

import { secondsTime, shortTime } from "../../frontend/lib/time.js";

test("saves within one minute each show a time of their own", () => {
  const first = "2026-12-15T09:05:07Z";
  const second = "2026-12-15T09:05:48Z";
  assert.equal(shortTime(first), shortTime(second));
  assert.notEqual(secondsTime(first), secondsTime(second));
  assert.match(secondsTime(first), /05.07/);
  assert.match(secondsTime(second), /05.48/);
  for (const show of [shortTime, secondsTime]) {
    assert.equal(show(""), "");
    assert.equal(show(null), "");
    assert.equal(show("not a time"), "not a time");
  }
});
