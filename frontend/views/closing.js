// The page's part in closing its window: the shell asks before the window closes or
// the program quits or restarts ("window:close-requested"), and the open article's
// unsaved changes are settled first (Save / Discard / Cancel).
import { invoke, listen } from "../ipc.js";
import { attempt } from "../ui.js";
import * as articles from "./articles.js";

const ACTIONS = { close: "closing the window", quit: "quitting", restart: "restarting" };

// The newest request: a close asked for again while the question is on screen is
// answered by that same question.
let latest = null;
let settling = false;

function answer(requestId, reply) {
  return attempt(() => invoke("answer_close_request", { requestId, answer: reply }));
}

async function onCloseRequested({ requestId, reason }) {
  latest = requestId;
  if (!articles.hasUnsavedChanges() && !settling) {
    await answer(requestId, "proceed");
    return;
  }
  // Said at once, so that the shell waits for the user however long they take.
  await answer(requestId, "asking");
  if (settling) return;
  settling = true;
  try {
    const settled = await articles.settleUnsaved(ACTIONS[reason] ?? ACTIONS.close);
    await answer(latest, settled ? "proceed" : "cancel");
  } finally {
    settling = false;
  }
}

export function init() {
  listen("window:close-requested", (request) => onCloseRequested(request));
  return attempt(() => invoke("guard_window_close", { guarded: true }));
}
