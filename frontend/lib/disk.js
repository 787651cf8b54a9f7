// What the editor does when the file it holds may have been changed on disk by another
// program. The back end describes a file by its state ({modified, size, sha256}; null
// when there is no file); the editor keeps the state of what it read.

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
