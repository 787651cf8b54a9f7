// The page's recovery-copy logic: when the editor's state is sent, what is sent, the
// offer's question and when a copy holds nothing new.
import { test } from "node:test";
import assert from "node:assert/strict";

import { createKeeper, offerText, sameAsArticle } from "../../frontend/lib/recovery.js";

// Lets the promises settled so far run their callbacks.
const settle = () => new Promise((resolve) => setImmediate(resolve));

// Timers that run only when the test says time has passed; the sends they start settle
// before time goes on.
function fakeTimers() {
  let now = 0;
  let next = 1;
  const due = new Map(); // id -> [time, callback]
  return {
    setTimeout(callback, ms) {
      due.set(next, [now + ms, callback]);
      return next++;
    },
    clearTimeout(id) {
      due.delete(id);
    },
    now: () => now,
    async advance(ms) {
      now += ms;
      for (const [id, [at, callback]] of [...due]) {
        if (at <= now) {
          due.delete(id);
          callback();
        }
      }
      await settle();
    },
  };
}

// A keeper over `state.text`; `state.slow`: each send stays on its way until the test
// calls the function it leaves in `state.arrive`.
function keeperOver(state) {
  const sent = [];
  const timers = fakeTimers();
  const keeper = createKeeper({
    snapshot: () => (state.text === null ? null : { relativePath: "a.md", fields: {}, body: state.text }),
    keep: (copy) => {
      sent.push(copy.body);
      if (!state.slow) return Promise.resolve(true);
      return new Promise((resolve) => { state.arrive = () => resolve(true); });
    },
    timers,
  });
  return { keeper, sent, timers };
}

test("changes are sent half a second after the last of them, with the newest text", async () => {
  const state = { text: "a" };
  const { keeper, sent, timers } = keeperOver(state);
  keeper.changed();
  await timers.advance(200);
  state.text = "ab";
  keeper.changed();
  await timers.advance(499);
  assert.deepEqual(sent, []);
  await timers.advance(1);
  assert.deepEqual(sent, ["ab"]);
});

test("while keys keep coming, what they typed is sent every three seconds", async () => {
  const state = { text: "a" };
  const { keeper, sent, timers } = keeperOver(state);
  for (let ms = 0; ms < 7000; ms += 200) {
    state.text += "c";
    keeper.changed();
    await timers.advance(200);
  }
  assert.equal(sent.length, 2);
  // The keys stop: the last of them goes half a second later.
  await timers.advance(500);
  assert.equal(sent.length, 3);
  assert.equal(sent.at(-1), state.text);
});

test("keepNow sends at once and takes the place of the send that was due", async () => {
  const state = { text: "typed" };
  const { keeper, sent, timers } = keeperOver(state);
  keeper.changed();
  keeper.keepNow();
  assert.deepEqual(sent, ["typed"]);
  await timers.advance(5000);
  assert.deepEqual(sent, ["typed"]);
});

test("slow sends never pile up: one on its way, then one with the newest text", async () => {
  const state = { text: "a", slow: true };
  const { keeper, sent, timers } = keeperOver(state);
  keeper.changed();
  await timers.advance(500);
  assert.deepEqual(sent, ["a"]);
  // Keys and a road out while the first send is still on its way: they wait for it.
  for (let ms = 0; ms < 2000; ms += 100) {
    state.text += "b";
    keeper.changed();
    await timers.advance(100);
  }
  let keptNow = false;
  const asked = [keeper.keepNow(), keeper.keepNow()];
  Promise.all(asked).then(() => { keptNow = true; });
  assert.deepEqual(sent, ["a"]);
  state.text += "c";
  state.arrive();
  await settle();
  assert.deepEqual(sent, ["a", state.text]);
  assert.equal(keptNow, false);
  state.arrive();
  await settle();
  assert.equal(keptNow, true);
});

test("a state already kept is not sent again, unless its copy was removed since", async () => {
  const state = { text: "typed" };
  const { keeper, sent } = keeperOver(state);
  await keeper.keepNow();
  await keeper.keepNow();
  assert.deepEqual(sent, ["typed"]);
  keeper.forgotten();
  await keeper.keepNow();
  assert.deepEqual(sent, ["typed", "typed"]);
});

test("nothing is sent once the text is saved", async () => {
  const state = { text: "typed" };
  const { keeper, sent, timers } = keeperOver(state);
  keeper.changed();
  state.text = null;
  await timers.advance(1000);
  await keeper.keepNow();
  assert.deepEqual(sent, []);
});

test("the offer names the article and when its text was kept", () => {
  const text = offerText({ relativePath: "notes/a.md", keptAt: "2026-01-02T03:04:05Z" }, (t) => `at ${t}`);
  assert.equal(text, "notes/a.md has text that was not saved, kept at 2026-01-02T03:04:05Z. " +
    "Restore it into the editor?");
});

test("a copy is the article's own text only when its body and every field match", () => {
  const fields = { title: "T", tags: "a, b", category: "", summary: "", cover: "" };
  const copy = { body: "Body\n", fields: { ...fields } };
  const cases = [
    ["the same", copy, true],
    ["another body", { ...copy, body: "Body!\n" }, false],
    ["another field", { ...copy, fields: { ...fields, tags: "a" } }, false],
    ["a field the article lacks, empty", { ...copy, fields: { ...fields, author: "" } }, true],
    ["a field the article lacks, filled", { ...copy, fields: { ...fields, author: "Me" } }, false],
  ];
  for (const [name, kept, same] of cases) assert.equal(sameAsArticle(kept, "Body\n", fields), same, name);
});
