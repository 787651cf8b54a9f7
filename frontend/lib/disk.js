// What the editor does when the file it holds may have been changed on disk by another
// program. The back end describes a file by its state ({modified, size, sha256}; null
// when there is no file); the editor keeps the state of what it read.
import { t } from "./i18n.js";

// Whether two states (either may be null) are of the same bytes: a file written again
// with the same bytes, at another time, holds no change.
export function sameBytes(a, b) {
  if (!a || !b) return a === b;
  return a.size === b.size && a.sha256 === b.sha256;
}

// What to do about the file now on disk (`onDisk`), for an editor that read
// `readFrom` and holds unsaved changes or not (`dirty`):
//   "none"     nothing changed;
//   "adopt"    the same bytes at another time: keep the newer state only;
//   "take"     a clean editor takes the new file in;
//   "ask"      a dirty editor asks before anything is written or replaced;
//   "removed"  the file is gone: the editor's text is all that is left, and unsaved.
export function diskAction(readFrom, onDisk, dirty) {
  if (sameBytes(readFrom, onDisk)) {
    return readFrom && onDisk && readFrom.modified !== onDisk.modified ? "adopt" : "none";
  }
  if (!onDisk) return "removed";
  return dirty ? "ask" : "take";
}

// The fields the editor shows after a save: what the file now holds (`saved`), except
// in a field typed into while the save was on its way (it differs from what was
// `sent`), whose text stays as typed.
export function fieldsAfterSave(sent, current, saved) {
  return Object.fromEntries(Object.entries(current).map(([key, value]) =>
    [key, value === sent[key] ? saved[key] : value]));
}

// Whether a command failed because the workspace folder is gone (moved or removed):
// the back end could not find the folder itself. Its error texts are English in every
// interface language.
export function isWorkspaceGone(errorText) {
  return /canonicalize workspace: (No such file or directory|Not a directory)/.test(errorText);
}

// Why unsaved text cannot be saved where it belongs: its workspace folder is gone.
export function workspaceGoneText(workspace, relativePath) {
  return t("disk.workspaceGone", { path: relativePath, folder: workspace });
}

// What a failed save says: "Not saved", the article, the cause, and that the text
// stays. `cause` is the back end's error text (English, as it writes it), shown as it
// is but for its "IO error: " prefix, which the sentence around it says already.
export function notSavedText(workspace, relativePath, cause) {
  if (isWorkspaceGone(cause)) return t("disk.notSavedGone", { folder: workspace });
  return t("disk.notSaved", { path: relativePath, reason: cause.replace(/^IO error: /, "") });
}

// The file the editor read is no longer in its place on disk.
export function goneFromPlaceText(relativePath) {
  return t("disk.goneFromPlace", { path: relativePath });
}
