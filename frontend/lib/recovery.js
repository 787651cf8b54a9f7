// The page's side of the recovery copy: while the editor holds unsaved text, its state
// goes to the back end `delay` ms after the last change (and at once when asked), so
// that a crash, a kill or a hung page loses at most that last moment of typing. Half a
// second of waiting for more keys leaves the other half of a second for the copy to
// reach the disk, so that text typed a second before a kill is in it. While the keys
// keep coming it goes at least every `longest` ms.
import { t } from "./i18n.js";

// A keeper over `snapshot()` (the editor's unsaved state, or null when there is none:
// {meta: {workspace, relativePath, fields, readFrom}, text()}), `keep(request)` (gives a
// promise of the back end's answer: {revision} once kept, {outOfStep: true} when the copy
// the request builds on is not the one the back end holds, null when it failed) and the
// timers `setTimeout` / `clearTimeout` with their clock `now`.
//
// What goes is the editor's changes since the state the back end holds (the base: the
// article's file as the editor read it, or the copy last kept), so that a key costs the
// same in a note and in a book chapter; the whole text goes only when there is no base
// to build on. `listChanges(changes)` lists a set of changes as [from, to, insert]
// triples; the sets the editor reports combine with `compose`.
//
// The state is taken when it is sent, so a send always carries the newest text, and a
// send due after the text was saved sends nothing. One send at a time: a send asked for
// while one is on its way waits for it (a large text on a slow disk must not pile sends
// up behind each other), and a state the last send kept is not sent again.
const PAGE_TIMERS = {
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (id) => clearTimeout(id),
  now: () => performance.now(),
};

export function createKeeper({ snapshot, keep, listChanges, delay = 500, longest = 3000, timers = PAGE_TIMERS }) {
  let timer = null;
  let firstChange = null; // when the first change not yet sent came
  let sending = null; // the send on its way
  let next = null; // the send that waits for it
  let base = null; // what the back end holds to build on: {file: readFrom} or {revision}
  let pending = null; // the text's changes since the base, or null
  let fresh = false; // the text changed since it was last kept
  let kept = null; // the meta the last send kept
  let generation = 0; // one per text the editor took in: answers about another are old news
  let givenUp = false; // the text was saved or given up: nothing goes until it changes again

  function cancel() {
    firstChange = null;
    if (timer === null) return;
    timers.clearTimeout(timer);
    timer = null;
  }

  function request(copy) {
    if (base === null) return { ...copy.meta, body: copy.text() };
    return { ...copy.meta, base, changes: pending === null ? [] : listChanges(pending) };
  }

  async function sendOnce() {
    const copy = givenUp ? null : snapshot();
    if (!copy || (!fresh && kept !== null && sameMeta(copy.meta, kept))) return true;
    const sent = request(copy);
    const sentFor = generation;
    pending = null;
    fresh = false;
    const answer = await Promise.resolve(keep(sent)).catch(() => null);
    if (sentFor !== generation) return true;
    if (answer?.revision !== undefined) {
      base = { revision: answer.revision };
      kept = copy.meta;
      return true;
    }
    // Whatever the back end holds now, the next send carries the whole text.
    base = null;
    fresh = true;
    kept = null;
    return !answer?.outOfStep;
  }

  function send() {
    // A copy out of step goes again at once, whole.
    sending = sendOnce().then((done) => done || sendOnce()).finally(() => { sending = null; });
    return sending;
  }

  function keepNow() {
    cancel();
    if (!sending) return send();
    next ??= sending.then(() => {
      next = null;
      return send();
    });
    return next;
  }

  return {
    // The editor changed: its body by `changes` (none: a field changed). The change is
    // sent once no other has come for `delay`, or `longest` after the first change not
    // yet sent.
    changed(changes) {
      givenUp = false;
      if (changes) {
        fresh = true;
        if (base !== null) pending = pending === null ? changes : pending.compose(changes);
      }
      const now = timers.now();
      firstChange ??= now;
      if (timer !== null) timers.clearTimeout(timer);
      timer = timers.setTimeout(keepNow, Math.min(delay, firstChange + longest - now));
    },
    keepNow,
    // The editor took in a text (an article opened, saved, or replaced) whose copy builds
    // on `from`: {file: readFrom} when the text is the file's as read, null when the back
    // end has nothing to build on.
    rebase(from) {
      generation += 1;
      base = from;
      pending = null;
      fresh = true;
      kept = null;
    },
    // The editor's text was saved or given up, and its copy removed: nothing is sent
    // until the text changes again, and then the whole state, whatever went before.
    givenUp() {
      cancel();
      givenUp = true;
      if (base?.revision !== undefined) base = null;
      fresh = true;
      kept = null;
    },
  };
}

function sameMeta(a, b) {
  const fields = Object.keys({ ...a.fields, ...b.fields });
  return a.workspace === b.workspace && a.relativePath === b.relativePath &&
    JSON.stringify(a.readFrom) === JSON.stringify(b.readFrom) &&
    fields.every((key) => a.fields?.[key] === b.fields?.[key]);
}

// The question that offers a copy back; `time` shows its keptAt. A copy whose workspace
// folder is gone names the place it was kept for.
export function offerText(copy, time) {
  return t(copy.workspaceGone ? "recovery.offerGone" : "recovery.offer",
    { path: copy.relativePath, folder: copy.workspace, time: time(copy.keptAt) });
}

// The back end's refusal of changes that build on a copy it does not hold (its own
// English text): the whole text goes instead.
const OUT_OF_STEP = "recovery copy out of step: ";

export function isOutOfStep(text) {
  return String(text).startsWith(OUT_OF_STEP);
}

// What the writer is told when the recovery folder was full and the oldest kept texts
// made room for the newest.
export function evictedText(evicted) {
  return t("recovery.evicted", { names: evicted.map((copy) => copy.relativePath).join(", ") });
}

// Whether a copy holds nothing that the article on disk lacks: its body and every
// field as `fields` (the editor's fields of the article as read) hold them.
export function sameAsArticle(copy, body, fields) {
  return copy.body === body && Object.entries(copy.fields).every(([key, value]) => (fields[key] ?? "") === value);
}
