// The recovery copy of the open article: the back end keeps the editor's unsaved state
// (lib/recovery.js says when), removes it once the text is saved or given up, and the
// copies found when a workspace is shown are offered back, never put in silently. A
// copy is the page's state, named by its workspace and its article's path: it is kept
// and offered also when its workspace folder is gone.
import { invoke } from "../ipc.js";
import { ask, attempt, inform } from "../ui.js";
import { errorText } from "../lib/errors.js";
import { t } from "../lib/i18n.js";
import { createKeeper, evictedText, isOutOfStep, offerText } from "../lib/recovery.js";
import { secondsTime } from "../lib/time.js";

let keeper = null;

// The back end takes the calls of several moments side by side: one at a time, so
// that a copy never overtakes the copy or the discard sent after it.
let lastCall = Promise.resolve();

function inTurn(call) {
  lastCall = lastCall.then(call);
  return lastCall;
}

// A keep: the back end's answer ({revision}), {outOfStep: true} when the copy it
// builds on is not the one kept, or null when it failed (reported).
function keep(request) {
  return inTurn(() => attempt(async () => {
    try {
      const answer = await invoke("keep_recovery_copy", request);
      if (answer.evicted?.length) inform(evictedText(answer.evicted));
      return answer;
    } catch (error) {
      if (isOutOfStep(errorText(error))) return { outOfStep: true };
      throw error;
    }
  }, null, "recovery")).then((answer) => answer ?? null);
}

// The CodeMirror changes of the editor, as the back end takes them.
function listChanges(changes) {
  const list = [];
  changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => list.push([fromA, toA, inserted.toString()]));
  return list;
}

// `snapshot()` gives the editor's unsaved state ({meta: {workspace, relativePath,
// fields, readFrom}, text()}), or null when it holds none.
export function init(snapshot) {
  keeper = createKeeper({ snapshot, keep, listChanges });
}

// A change that brings this much text at once (a paste, a drop) is kept without
// waiting for the keys after it: none is likely to come soon, and it is the most there
// is to lose.
const LARGE_INSERT = 64 * 1024;

// The editor changed: its body by `changes` (a CodeMirror ChangeSet), or a field.
export function changed(changes) {
  keeper.changed(changes);
  if (changes && changes.newLength - changes.length >= LARGE_INSERT) keeper.keepNow();
}

// The editor took in a text: see the keeper's `rebase`.
export function rebase(from) {
  keeper.rebase(from);
}

// Keeps the editor's state now (a road out begins); the promise settles once it is kept.
export function keepNow() {
  return keeper.keepNow();
}

// Removes the copy of an article in `workspace`; gives whether it is gone (a failure is
// reported).
function discard(workspace, relativePath) {
  return inTurn(() => attempt(async () => {
    await invoke("discard_recovery_copy", { workspace, relativePath });
    return true;
  }, null, "recovery")).then((done) => done === true);
}

// The editor's text of the article in `workspace` was saved or given up: its copy goes,
// and nothing of it is kept again until it changes.
export function forget(workspace, relativePath) {
  keeper.givenUp();
  return discard(workspace, relativePath);
}

// Settles once every copy and discard sent so far has been carried out.
export function idle() {
  return lastCall;
}

const OFFER_CHOICES = [
  { value: "restore", label: () => t("common.restore"), kind: "primary" },
  { value: "discard", label: () => t("common.discard"), kind: "danger" },
  { value: "cancel", label: () => t("recovery.later") },
];
// Opening the article of a copy left for later asks again, and Cancel opens nothing.
const SETTLE_CHOICES = [...OFFER_CHOICES.slice(0, 2), { value: "cancel", label: () => t("common.cancel") }];

// Copies offered and left to decide later, by relative path: the editor's own copy of
// the article would replace one, so opening that article asks again first.
const undecided = new Map();

// Asks about one copy (its whole state, body included): "restore" (put into the
// editor), "discard" (removed) or "cancel" (later; also when the editor's own unsaved
// text kept the copy out). `unasked`: offered as a workspace is shown, which the writer
// did not ask for: it waits beside the text.
async function offerOne(copy, editor, unasked) {
  const choice = await ask(() => offerText(copy, secondsTime), unasked ? OFFER_CHOICES : SETTLE_CHOICES, { unasked });
  if (choice === "discard") await discard(copy.workspace, copy.relativePath);
  if (choice === "restore" && !(await restore(copy, editor))) return "cancel";
  return choice;
}

// Puts a copy into the editor of the workspace now open; a copy kept for a workspace
// whose folder is gone moves to this one once the editor's own copy of it is kept.
async function restore(copy, editor) {
  if (!(await editor.restore(copy))) return false;
  if (copy.workspaceGone) {
    await keepNow();
    await discard(copy.workspace, copy.relativePath);
  }
  return true;
}

function readCopy({ workspace, relativePath }) {
  return invoke("read_recovery_copy", { workspace, relativePath });
}

// Offers the kept copies back, newest first, one question each: those of the workspace
// now open and those whose workspace folder is gone. `editor` says which article it
// holds (`isOpen(path)`: that one's copy is its own, live), whether a copy holds only what the file holds (`matchesDisk(copy)`:
// removed unasked, nothing is lost) and puts a copy into the editor (`restore(copy)`,
// false when the editor's unsaved changes were not settled). Discard goes on to the
// next copy; Restore and Later end the offer, and the copies not decided on wait. A
// newer offer (another workspace shown) ends an older one.
let offers = 0;

export async function offerKept(editor) {
  const offer = ++offers;
  undecided.clear();
  const copies = await invoke("list_recovery_copies");
  for (const [index, listed] of copies.entries()) {
    if (offer !== offers) return;
    const here = !listed.workspaceGone;
    if (here && editor.isOpen(listed.relativePath)) continue;
    const copy = await readCopy(listed);
    if (here && (await editor.matchesDisk(copy))) {
      await discard(copy.workspace, copy.relativePath);
      continue;
    }
    const choice = await offerOne(copy, editor, true);
    if (offer !== offers) return;
    if (choice === "discard") continue;
    for (const rest of copies.slice(index + (choice === "restore" ? 1 : 0))) undecided.set(rest.relativePath, rest);
    return;
  }
}

// Before the editor opens `relativePath`: a copy of it left to decide later is offered
// again. Whether the editor goes on to open the article's file: not when the copy was
// restored (the article is open already) or is still left to decide.
export async function settleKept(relativePath, editor) {
  const listed = undecided.get(relativePath);
  if (!listed) return true;
  const choice = await offerOne(await readCopy(listed), editor, false);
  if (choice !== "cancel") undecided.delete(relativePath);
  return choice === "discard";
}
