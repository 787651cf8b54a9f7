// The recovery copy of the open article: the back end keeps the editor's unsaved state
// (lib/recovery.js says when), removes it once the text is saved or given up, and the
// copies found when a workspace is shown are offered back, never put in silently.
import { invoke } from "../ipc.js";
import { ask, attempt } from "../ui.js";
import { createKeeper, offerText } from "../lib/recovery.js";
import { secondsTime } from "../lib/time.js";

let keeper = null;

// The back end takes the calls of several moments side by side: one at a time, so
// that a copy never overtakes the copy or the discard sent after it.
let lastCall = Promise.resolve();

// Gives whether the call was carried out (a failure is reported).
function inTurn(cmd, args) {
  const call = lastCall.then(() => attempt(async () => {
    await invoke(cmd, args);
    return true;
  }, null, "recovery"));
  lastCall = call;
  return call;
}

// `snapshot()` gives the editor's unsaved state ({relativePath, fields, body,
// readFrom}), or null when it holds none.
export function init(snapshot) {
  keeper = createKeeper({ snapshot, keep: (copy) => inTurn("keep_recovery_copy", copy) });
}

// The editor changed.
export function changed() {
  keeper.changed();
}

// Keeps the editor's state now (a road out begins); the promise settles once it is kept.
export function keepNow() {
  return keeper.keepNow();
}

// The article's text was saved or given up.
export function forget(relativePath) {
  keeper.forgotten();
  return inTurn("discard_recovery_copy", { relativePath });
}

// Settles once every copy and discard sent so far has been carried out.
export function idle() {
  return lastCall;
}

const OFFER_CHOICES = [
  { value: "restore", label: "Restore", kind: "primary" },
  { value: "discard", label: "Discard", kind: "danger" },
];

// Copies offered and left to decide later (Escape), by relative path: the editor's own
// copy of the article would replace one, so opening that article asks again first.
const undecided = new Map();

// Asks about one copy: "restore" (put into the editor), "discard" (removed) or
// "cancel" (also when the editor's own unsaved text kept the copy out).
async function offer(copy, editor) {
  const choice = await ask(offerText(copy, secondsTime), OFFER_CHOICES);
  if (choice === "discard") await forget(copy.relativePath);
  if (choice === "restore" && !(await editor.restore(copy))) return "cancel";
  return choice;
}

// Offers the workspace's copies back, newest first, one question each. `editor` says
// which article it holds now (`isOpen(path)`: that one's copy is its own, live), whether
// a copy holds only what the file holds (`matchesDisk(copy)`: removed unasked, nothing
// is lost) and puts a copy into the editor (`restore(copy)`, false when the editor's
// unsaved changes were not settled). Discard goes on to the next copy; Restore and
// Escape end the offer, and the copies not decided on wait.
export async function offerKept(editor) {
  undecided.clear();
  const copies = await invoke("list_recovery_copies");
  for (const [index, copy] of copies.entries()) {
    if (editor.isOpen(copy.relativePath)) continue;
    if (await editor.matchesDisk(copy)) {
      await forget(copy.relativePath);
      continue;
    }
    const choice = await offer(copy, editor);
    if (choice === "discard") continue;
    for (const rest of copies.slice(index + (choice === "restore" ? 1 : 0))) undecided.set(rest.relativePath, rest);
    return;
  }
}

// Before the editor opens `relativePath`: a copy of it left to decide later is offered
// again. Whether the editor goes on to open the article's file: not when the copy was
// restored (the article is open already) or is still left to decide.
export async function settleKept(relativePath, editor) {
  const copy = undecided.get(relativePath);
  if (!copy) return true;
  const choice = await offer(copy, editor);
  if (choice !== "cancel") undecided.delete(relativePath);
  return choice === "discard";
}
