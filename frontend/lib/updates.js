// What the page says once the updater has been asked to look for updates (the tray's
// Check for Updates).

// The updater's error in a build that names no place to look for updates.
export const NO_UPDATE_ENDPOINT = "no update endpoint";

// The notice ({kind: "info" | "error", text}) for the check's outcome: {update}, what
// it found (null: nothing newer), or {error}, why it could not look; `version` is the
// version that runs.
export function updateNotice(outcome, version) {
  if (!("error" in outcome)) {
    const { update } = outcome;
    const text = update ? `PostWren ${update.version} is available (this is ${version}).`
      : `PostWren ${version} is the newest version.`;
    return { kind: "info", text };
  }
  if (outcome.error === NO_UPDATE_ENDPOINT) {
    return { kind: "info", text: "This build of PostWren has no update endpoint: it cannot look for updates itself." };
  }
  return { kind: "error", text: `PostWren ${version} could not look for updates: ${outcome.error}.` };
}
