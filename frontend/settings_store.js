// The settings as the page applies them: read at start, and again after every change the
// page makes, which each view that follows a setting hears (onSettings). A change goes
// through set_settings with the whole record, read afresh first, so that it keeps what
// other screens changed; changes made here take effect in the order they were made.
import { invoke } from "./ipc.js";
import { withChanges } from "./lib/settings.js";

let current = null;
const listeners = [];
let queue = Promise.resolve();

function publish(view) {
  current = view;
  for (const listener of listeners) listener(view);
}

// `listener(view)` hears the settings view now (when it has been read) and after every
// change.
export function onSettings(listener) {
  listeners.push(listener);
  if (current) listener(current);
}

export function settings() {
  return current;
}

// Reads the settings again and tells the listeners.
export async function reload() {
  publish(await invoke("get_settings"));
}

// Tells the listeners of a view that a command gave (a reset, an import).
export function replaced(view) {
  publish(view);
}

// Changes the members `changes` of `section` (null: the top level); `changes` may be a
// function of the section as it is stored that gives them, or null for no change.
export function update(section, changes) {
  const run = queue.then(async () => {
    const stored = await invoke("get_settings");
    const wanted = typeof changes === "function" ? changes(section === null ? stored : stored[section]) : changes;
    if (!wanted) return;
    await invoke("set_settings", { settings: withChanges(stored, section, wanted) });
    await reload();
  });
  queue = run.catch(() => {});
  return run;
}
