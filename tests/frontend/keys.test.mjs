// The page's reading of a person's keys: waiting for the keys still on their way, and
// the keys a new question ignores.
import { test } from "node:test";
import assert from "node:assert/strict";

import { createKeyGuard, untilKeysSettle } from "../../frontend/lib/keys.js";

// A clock that moves only when the code under test sleeps; `arrivals` are the times
// (in ms) at which keys reach the page.
function keyClock(arrivals) {
  let now = 0;
  return {
    now: () => now,
    sleep: async (ms) => {
      now += ms;
    },
    count: () => arrivals.filter((t) => t <= now).length,
  };
}

test("the wait lasts until every key the desktop handed over has arrived", async () => {
  const cases = [
    ["nothing on its way", [], 0, 0],
    ["keys still arriving", [50, 150, 260, 370], 4, 480],
    // Keys handed over late, by a loaded desktop: no pause of such a length ends the wait.
    ["a key every 2 s", [2000, 4000, 6000], 3, 6000],
  ];
  for (const [name, arrivals, handed, ends] of cases) {
    const clock = keyClock(arrivals);
    await untilKeysSettle(clock.count, handed, { ...clock, interval: 120 });
    assert.equal(clock.now(), ends, name);
  }
});

test("without a count, or with one no keydown answers, the wait ends after a pause", async () => {
  const cases = [
    ["no count, no key on its way", [], undefined, 240],
    ["no count, keys still arriving", [50, 150, 260, 370], undefined, 720],
    ["a count one key too high", [50], 2, 3120],
  ];
  for (const [name, arrivals, handed, ends] of cases) {
    const clock = keyClock(arrivals);
    await untilKeysSettle(clock.count, handed, { ...clock, interval: 120 });
    assert.equal(clock.now(), ends, name);
  }
});

test("keys that never stop end the wait at its limit", async () => {
  const clock = keyClock(Array.from({ length: 1000 }, (_, i) => i * 50));
  await untilKeysSettle(clock.count, undefined, { ...clock, interval: 120, limit: 3000 });
  assert.equal(clock.now(), 3000);
});

test("a question ignores the keys of its first half second, and their releases", () => {
  let now = 0;
  const guard = createKeyGuard(() => now, 500);
  guard.arm();
  now = 100;
  assert.equal(guard.blocks({ type: "keydown", code: "Space" }), true);
  now = 700;
  // Released after the half second, still the key that came too early.
  assert.equal(guard.blocks({ type: "keyup", code: "Space" }), true);
  assert.equal(guard.blocks({ type: "keydown", code: "Space" }), false);
  assert.equal(guard.blocks({ type: "keyup", code: "Space" }), false);
  assert.equal(guard.blocks({ type: "keydown", code: "Enter" }), false);
});

test("an Escape of the first half second cancels nothing, and a new question starts afresh", () => {
  let now = 0;
  const guard = createKeyGuard(() => now, 500);
  guard.arm();
  now = 200;
  assert.equal(guard.blocks({ type: "keydown", code: "Escape" }), true);
  assert.equal(guard.blocks({ type: "cancel", code: "Escape" }), true);
  now = 1000;
  guard.arm();
  now = 1600;
  assert.equal(guard.blocks({ type: "keydown", code: "Escape" }), false);
  assert.equal(guard.blocks({ type: "cancel", code: "Escape" }), false);
});
