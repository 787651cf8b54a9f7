// What the page says once the updater has been asked to look for updates (the tray's
// Check for Updates).
import { t } from "./i18n.js";

// The updater's error in a build that names no place to look for updates.
export const NO_UPDATE_ENDPOINT = "no update endpoint";

// The notice ({kind: "info" | "error", text}) for the check's outcome: {update}, what
// it found (null: nothing newer), or {error}, why it could not look; `version` is the
// version that runs.
export function updateNotice(outcome, version) {
  if (!("error" in outcome)) {
    const { update } = outcome;
    const text = update ? t("updates.available", { update: update.version, version })
      : t("updates.newest", { version });
    return { kind: "info", text };
  }
  if (outcome.error === NO_UPDATE_ENDPOINT) {
    return { kind: "info", text: t("updates.noEndpoint") };
  }
  return { kind: "error", text: t("updates.failed", { version, error: outcome.error }) };
}
