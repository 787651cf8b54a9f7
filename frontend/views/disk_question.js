// The question the editor asks when the file it holds was changed on disk by another
// program while the editor has unsaved changes: take the file as it is now (Ctrl+Z
// brings the editor's text back), keep the editor's text and write it over the other
// change, or leave both as they are for now.
import { ask } from "../ui.js";
import { t } from "../lib/i18n.js";

const CHOICES = [
  { value: "take", label: () => t("disk.takeTheirs"), kind: "primary" },
  { value: "keep", label: () => t("disk.keepMine"), kind: "danger" },
  { value: "cancel", label: () => t("common.cancel") },
];

// "take", "keep" or "cancel". `unasked`: the writer did not ask for it (it waits beside
// the text, which keeps the keyboard).
export function askAboutChange(relativePath, { unasked = false } = {}) {
  return ask(() => t("disk.question", { path: relativePath }), CHOICES, { unasked });
}
