// The Settings screen's settings file commands: Import settings from a file, Export them
// to one (files chosen in the desktop's dialog), and Reset them to their defaults after
// saying what that resets. An import or a reset replaces the whole record, the
// workspace choice with it: the editor's unsaved text is settled first, as before any
// workspace switch, and the page then follows the new settings. An import that fails
// changes nothing, and says why.
import { invoke } from "../ipc.js";
import { byId } from "../dom.js";
import { chooseFile } from "../file_dialog.js";
import { ask, attempt, inform } from "../ui.js";
import { errorText } from "../lib/errors.js";
import { t } from "../lib/i18n.js";
import { followSetting } from "../page_language.js";
import * as store from "../settings_store.js";
import { switchWorkspace } from "./articles.js";

const EXPORT_NAME = "postwren-settings.json";

// Runs `command` (which gives the settings view after it) in place of the workspace's
// switch; the view, or null when the writer kept the unsaved text instead.
async function replaceSettings(command) {
  let view = null;
  await switchWorkspace(async () => {
    view = await command();
    return invoke("get_workspace");
  });
  if (view) {
    store.replaced(view);
    followSetting(view.language);
  }
  return view;
}

async function importSettings() {
  const filePath = await chooseFile("open");
  if (filePath === null) return;
  const view = await replaceSettings(() => invoke("import_settings_from_file", { filePath }).catch((error) => {
    throw new Error(t("settings.importFailed", { error: errorText(error) }));
  }));
  if (view) inform(t("settings.imported", { path: filePath }));
}

async function exportSettings() {
  const filePath = await chooseFile("save", EXPORT_NAME);
  if (filePath === null) return;
  await invoke("export_settings_to_file", { filePath });
  inform(t("settings.exported", { path: filePath }));
}

async function resetSettings() {
  const choice = await ask(t("settings.resetQuestion"), [
    { value: "reset", label: t("settings.resetDo"), kind: "danger" },
    { value: "cancel", label: t("common.cancel") },
  ]);
  if (choice !== "reset") return;
  if (await replaceSettings(() => invoke("reset_settings"))) inform(t("settings.resetDone"));
}

// `redraw()`: draws the section shown anew once the settings are replaced.
export function init(redraw) {
  const run = (action) => async () => {
    await action();
    redraw();
  };
  byId("settings-import").addEventListener("click", (e) => attempt(run(importSettings), e.currentTarget));
  byId("settings-export").addEventListener("click", (e) => attempt(exportSettings, e.currentTarget));
  byId("settings-reset").addEventListener("click", (e) => attempt(run(resetSettings), e.currentTarget));
}
