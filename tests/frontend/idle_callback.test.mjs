// requestIdleCallback where the webview has none: each callback after the next frame,
// in a task of its own, with a short deadline; after its timeout when no frame comes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

const source = readFileSync(new URL("../../frontend/idle_callback.js", import.meta.url), "utf8");

// A page with a clock that moves only when told: timers, animation frames and time.
function fakePage(extra = {}) {
  let now = 0;
  let nextId = 1;
  const timers = new Map(); // id -> {at, fn}
  const frames = new Map(); // id -> fn
  const window = {
    performance: { now: () => now },
    setTimeout: (fn, ms = 0) => {
      const id = nextId++;
      timers.set(id, { at: now + ms, fn });
      return id;
    },
    clearTimeout: (id) => timers.delete(id),
    requestAnimationFrame: (fn) => {
      const id = nextId++;
      frames.set(id, fn);
      return id;
    },
    cancelAnimationFrame: (id) => frames.delete(id),
    ...extra,
  };
  window.window = window;
  vm.runInNewContext(source, window);
  return {
    window,
    // Runs the timers due up to `ms` from now, in order, each as a task of its own.
    advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = [...timers].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = Math.max(now, due[1].at);
        due[1].fn();
      }
      now = end;
    },
    // Draws a frame: the callbacks of requestAnimationFrame run.
    frame() {
      const due = [...frames.values()];
      frames.clear();
      for (const fn of due) fn();
    },
    spend(ms) {
      now += ms;
    },
  };
}

test("a callback runs in a task after the next frame, with a deadline that runs out", () => {
  const page = fakePage();
  const calls = [];
  page.window.requestIdleCallback((deadline) => {
    const first = deadline.timeRemaining();
    page.spend(15);
    calls.push([deadline.didTimeout, first, deadline.timeRemaining()]);
    page.spend(10);
    calls.push(deadline.timeRemaining());
  }, { timeout: 400 });
  page.advance(50);
  assert.equal(calls.length, 0, "no frame yet");
  page.frame();
  assert.equal(calls.length, 0, "not within the frame itself");
  page.advance(0);
  assert.deepEqual(calls, [[false, 20, 5], 0]);
  page.advance(1000);
  assert.equal(calls.length, 2, "once only: its timeout is forgotten");
});

test("without frames a callback runs after its timeout, or a second later when it has none", () => {
  for (const [options, after, didTimeout] of [[{ timeout: 400 }, 400, true], [undefined, 1000, false]]) {
    const page = fakePage();
    const calls = [];
    page.window.requestIdleCallback((deadline) => calls.push(deadline.didTimeout), options);
    page.advance(after - 1);
    assert.deepEqual(calls, []);
    page.advance(1);
    assert.deepEqual(calls, [didTimeout]);
    page.frame();
    page.advance(5000);
    assert.deepEqual(calls, [didTimeout], "once only");
  }
});

test("a cancelled callback never runs, and the others still do", () => {
  const page = fakePage();
  const calls = [];
  const first = page.window.requestIdleCallback(() => calls.push("first"), { timeout: 100 });
  page.window.requestIdleCallback(() => calls.push("second"));
  page.window.cancelIdleCallback(first);
  page.window.cancelIdleCallback(12345); // unknown: nothing happens
  page.frame();
  page.advance(5000);
  assert.deepEqual(calls, ["second"]);
});

test("a webview's own requestIdleCallback is left as it is", () => {
  const own = () => 7;
  const page = fakePage({ requestIdleCallback: own });
  assert.equal(page.window.requestIdleCallback, own);
});
