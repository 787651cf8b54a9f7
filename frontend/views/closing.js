// The page's part in closing its window: the shell asks before the window closes or
// the program quits or restarts ("window:close-requested"). The editor's unsaved text
// goes into its recovery copy at once; then the keys typed before the close are let
// reach the editor, and its unsaved changes are settled (Save / Discard / Cancel). An
// unattended exit (a stop signal: nobody to ask) only keeps the copy.
import { invoke, listen } from "../ipc.js";
import { CLOSE_REQUESTED } from "../lib/events.js";
import { untilKeysSettle } from "../lib/keys.js";
import { attempt } from "../ui.js";
import * as articles from "./articles.js";
import * as recovery from "./recovery.js";

// What the question about unsaved changes names, by the reason of the request.
const ACTIONS = { close: "unsaved.closingWindow", quit: "unsaved.quitting", restart: "unsaved.restarting" };

// The newest request: a close asked for again while the question is on screen is
// answered by that same question.
let latest = null;
let settling = false;

// The keys the page has been handed, counted as they arrive (from before the page
// says it is ready, as the desktop counts them).
let keysSeen = 0;

function answer(requestId, reply) {
  return attempt(() => invoke("answer_close_request", { requestId, answer: reply }));
}

// How long an unattended exit waits for keys still on their way: well inside the
// shell's bound for its answer, which the copy also needs.
const UNATTENDED_KEY_WAIT_MS = 600;

function keysSettled(handed, limits = {}) {
  return untilKeysSettle(() => keysSeen, handed, {
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    now: () => performance.now(),
    ...limits,
  });
}

async function onCloseRequested({ requestId, reason, unattended, keysHanded }) {
  latest = requestId;
  if (unattended) {
    // What the editor holds now is kept first, in case the exit cannot wait; then the
    // keys typed before the signal are let in and kept too.
    recovery.keepNow();
    await keysSettled(keysHanded, { limit: UNATTENDED_KEY_WAIT_MS });
    recovery.keepNow();
    await recovery.idle();
    await answer(requestId, "proceed");
    return;
  }
  // Said at once, so that the shell waits for the user however long they take, and
  // for the keys still on their way.
  await answer(requestId, "asking");
  if (settling) return;
  settling = true;
  try {
    await recovery.keepNow();
    // The desktop may still hold keys typed before the close: they belong in the
    // editor, not in the question.
    await keysSettled(keysHanded);
    await recovery.keepNow();
    const settled = await articles.settleUnsaved(ACTIONS[reason] ?? ACTIONS.close);
    // A save or a discard removes the copy: before the window goes.
    await recovery.idle();
    await answer(latest, settled ? "proceed" : "cancel");
  } finally {
    settling = false;
  }
}

export function init() {
  // Only keys from the desktop count: it counts what it hands over, not what a script
  // of the page makes up.
  document.addEventListener("keydown", (event) => { if (event.isTrusted) keysSeen += 1; }, true);
  listen(CLOSE_REQUESTED, (request) => onCloseRequested(request));
  return attempt(() => invoke("guard_window_close", { guarded: true }));
}
