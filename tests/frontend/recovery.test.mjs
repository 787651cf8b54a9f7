// The page's recovery-copy logic: when the editor's state is sent, what is sent, the
// offer's question and when a copy holds nothing new.
import { test } from "node:test";
import assert from "node:assert/strict";

import { setLanguage } from "../../frontend/lib/i18n.js";
import { createKeeper, isOutOfStep, offerText, sameAsArticle } from "../../frontend/lib/recovery.js";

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

// A change of the text, as the editor reports one: `compose` joins two (here by listing
// them one after the other), and listing gives what the back end is sent.
function change(...triples) {
  return {
    triples,
    compose(next) {
      return change(...this.triples, ...next.triples);
    },
  };
}

// A keeper over `state.text` (null: nothing unsaved) in the back end `state.backEnd`:
// it answers each send with the next revision, or as `state.answer(request)` says (null:
// the keep failed);
// `state.slow`: each send stays on its way until the test calls the function it leaves
// in `state.arrive`.
function keeperOver(state) {
  const sent = [];
  const timers = fakeTimers();
  let revision = 0;
  const keeper = createKeeper({
    snapshot: () => (state.text === null ? null : {
      meta: { workspace: "/w", relativePath: state.path ?? "a.md", fields: state.fields ?? {}, readFrom: null },
      text: () => state.text,
    }),
    keep: (request) => {
      sent.push(request);
      const answer = state.answer ? state.answer(request) : { revision: ++revision };
      if (!state.slow) return Promise.resolve(answer);
      return new Promise((resolve) => { state.arrive = () => resolve(answer); });
    },
    listChanges: (changes) => changes.triples,
    timers,
  });
  return { keeper, sent, timers, bodies: () => sent.map((request) => request.body) };
}

test("changes are sent half a second after the last of them, with the newest text", async () => {
  const state = { text: "a" };
  const { keeper, bodies, timers } = keeperOver(state);
  keeper.changed(change());
  await timers.advance(200);
  state.text = "ab";
  keeper.changed(change());
  await timers.advance(499);
  assert.deepEqual(bodies(), []);
  await timers.advance(1);
  assert.deepEqual(bodies(), ["ab"]);
});

test("while keys keep coming, what they typed is sent every three seconds", async () => {
  const state = { text: "a" };
  const { keeper, bodies, timers } = keeperOver(state);
  for (let ms = 0; ms < 7000; ms += 200) {
    state.text += "c";
    keeper.changed(change());
    await timers.advance(200);
  }
  assert.equal(bodies().length, 2);
  // The keys stop: the last of them goes half a second later.
  await timers.advance(500);
  assert.equal(bodies().length, 3);
});

test("what goes is the changes since the state the back end holds, the whole text only without one", async () => {
  const state = { text: "the file" };
  const { keeper, sent } = keeperOver(state);
  keeper.rebase({ file: { sha256: "f" } });
  keeper.changed(change([8, 8, "!"]));
  keeper.changed(change([0, 3, "A"]));
  await keeper.keepNow();
  assert.deepEqual(sent.at(-1).base, { file: { sha256: "f" } });
  assert.deepEqual(sent.at(-1).changes, [[8, 8, "!"], [0, 3, "A"]]);
  assert.equal(sent.at(-1).body, undefined);
  // The next changes build on the copy that send kept.
  keeper.changed(change([1, 1, "b"]));
  await keeper.keepNow();
  assert.deepEqual(sent.at(-1).base, { revision: 1 });
  assert.deepEqual(sent.at(-1).changes, [[1, 1, "b"]]);
  // A text with nothing to build on (a new editor for a file that is gone) goes whole.
  keeper.rebase(null);
  state.text = "all of it";
  keeper.changed(change([0, 0, "x"]));
  await keeper.keepNow();
  assert.deepEqual(sent.at(-1), { workspace: "/w", relativePath: "a.md", fields: {}, readFrom: null,
    body: "all of it" });
});

test("a copy out of step, or a send that failed, is followed by the whole text", async () => {
  const state = { text: "abc", answer: (request) => (request.body === undefined ? { outOfStep: true } : null) };
  const { keeper, sent } = keeperOver(state);
  keeper.rebase({ file: { sha256: "f" } });
  keeper.changed(change([3, 3, "c"]));
  await keeper.keepNow();
  // Refused as out of step: sent again at once, whole (and failed then, too).
  assert.deepEqual(sent.map((request) => request.body), [undefined, "abc"]);
  state.answer = null;
  keeper.changed(change([0, 0, "x"]));
  await keeper.keepNow();
  assert.equal(sent.at(-1).body, "abc");
  keeper.changed(change([0, 0, "y"]));
  await keeper.keepNow();
  assert.deepEqual(sent.at(-1).changes, [[0, 0, "y"]]);
});

test("keepNow sends at once and takes the place of the send that was due", async () => {
  const state = { text: "typed" };
  const { keeper, bodies, timers } = keeperOver(state);
  keeper.changed();
  keeper.keepNow();
  assert.deepEqual(bodies(), ["typed"]);
  await timers.advance(5000);
  assert.deepEqual(bodies(), ["typed"]);
});

test("slow sends never pile up: one on its way, then one with the newest text", async () => {
  const state = { text: "a", slow: true };
  const { keeper, bodies, timers } = keeperOver(state);
  keeper.changed();
  await timers.advance(500);
  assert.deepEqual(bodies(), ["a"]);
  // Keys and a road out while the first send is still on its way: they wait for it.
  for (let ms = 0; ms < 2000; ms += 100) {
    state.text += "b";
    keeper.changed(change());
    await timers.advance(100);
  }
  let keptNow = false;
  const asked = [keeper.keepNow(), keeper.keepNow()];
  Promise.all(asked).then(() => { keptNow = true; });
  assert.equal(bodies().length, 1);
  state.text += "c";
  state.arrive();
  await settle();
  // The second send builds on the copy the first one kept.
  assert.equal(bodies().length, 2);
  assert.equal(keptNow, false);
  state.arrive();
  await settle();
  assert.equal(keptNow, true);
});

test("a state already kept is not sent again; a text given up is not sent until it changes", async () => {
  const state = { text: "typed" };
  const { keeper, bodies, timers } = keeperOver(state);
  await keeper.keepNow();
  await keeper.keepNow();
  assert.deepEqual(bodies(), ["typed"]);
  // Given up (Discard) while the editor still shows it, with a send on its timer: none
  // goes, not even on a road out.
  keeper.changed();
  keeper.givenUp();
  await timers.advance(5000);
  await keeper.keepNow();
  assert.deepEqual(bodies(), ["typed"]);
  // Typed on, the text is kept again, whole: its copy is gone.
  state.text = "typed again";
  keeper.changed();
  await keeper.keepNow();
  assert.deepEqual(bodies(), ["typed", "typed again"]);
  // A field typed into is sent, a change of nothing else.
  state.fields = { title: "T" };
  keeper.changed();
  await keeper.keepNow();
  assert.equal(bodies().length, 3);
});

test("an answer about a text the editor no longer holds is old news", async () => {
  const state = { text: "first article", slow: true };
  const { keeper, sent } = keeperOver(state);
  keeper.rebase({ file: { sha256: "1" } });
  keeper.changed(change([0, 0, "x"]));
  keeper.keepNow();
  // Another article is opened while the copy of the first is on its way.
  keeper.rebase({ file: { sha256: "2" } });
  state.path = "b.md";
  keeper.changed(change([0, 0, "y"]));
  state.arrive();
  await settle();
  keeper.keepNow();
  state.arrive();
  await settle();
  assert.deepEqual(sent.at(-1).base, { file: { sha256: "2" } });
  assert.deepEqual(sent.at(-1).changes, [[0, 0, "y"]]);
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

test("the offer names the article, when its text was kept and a workspace that is gone", () => {
  const copy = { workspace: "/home/me/ws", relativePath: "notes/a.md", keptAt: "2026-01-02T03:04:05Z" };
  const time = (t) => `at ${t}`;
  assert.equal(offerText(copy, time), "notes/a.md has text that was not saved, kept at 2026-01-02T03:04:05Z. " +
    "Restore it into the editor?");
  assert.equal(offerText({ ...copy, workspaceGone: true }, time), "notes/a.md has text that was not saved in " +
    "/home/me/ws, a folder that is gone (moved or removed), kept at 2026-01-02T03:04:05Z. " +
    "Restore it into the editor of the workspace open now?");
});

test("the offer is asked in the interface language", (context) => {
  context.after(() => setLanguage("en"));
  const copy = { workspace: "/home/me/ws", relativePath: "notes/a.md", keptAt: "2026-01-02T03:04:05Z" };
  setLanguage("ja");
  assert.equal(offerText(copy, (stamp) => `<${stamp}>`),
    "notes/a.md には保存されなかったテキストがあります（<2026-01-02T03:04:05Z> に保管）。エディターに復元しますか？");
  setLanguage("zh-HK");
  assert.equal(offerText({ ...copy, workspaceGone: true }, (stamp) => `<${stamp}>`),
    "notes/a.md 有未儲存的文字，於 <2026-01-02T03:04:05Z> 為 /home/me/ws 保留；該資料夾已不存在（被移動或刪除）。" +
    "要將它還原到目前開啟的工作區的編輯器中嗎？");
});

test("the back end's refusal of changes out of step is told from other failures", () => {
  assert.equal(isOutOfStep("recovery copy out of step: no copy at revision 3"), true);
  assert.equal(isOutOfStep("IO error: No space left on device"), false);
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
