// The page listens under the names the back end sends its events by: the two lists,
// frontend/lib/events.js and src/base/page_events.hpp, hold the same names.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";

import * as events from "../../frontend/lib/events.js";

test("the page's event names are the back end's", () => {
  const header = readFileSync(new URL("../../src/base/page_events.hpp", import.meta.url), "utf8");
  const sent = [...header.matchAll(/std::string_view \w+ = "([^"]+)";/g)].map((match) => match[1]);
  assert.ok(sent.length > 0, "no event names found in page_events.hpp");
  assert.deepEqual(Object.values(events).sort(), sent.sort());
});
