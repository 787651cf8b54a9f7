// The question the editor asks when the file it holds was changed on disk by another
// program while the editor has unsaved changes: take the file as it is now (Ctrl+Z
// brings the editor's text back), keep the editor's text and write it over the other
// change, or leave both as they are for now.
import { ask } from "../ui.js";

const CHOICES = [
  { value: "take", label: "Take theirs", kind: "primary" },
  { value: "keep", label: "Keep mine and overwrite", kind: "danger" },
  { value: "cancel", label: "Cancel" },
];

// "take", "keep" or "cancel".
export function askAboutChange(relativePath) {
  return ask(`${relativePath} was changed on disk by another program while you have unsaved changes. ` +
    "Take the file as it is now, or keep your text and overwrite the other change?", CHOICES);
}
