// What the editor does about the file on disk: follow another program's change, ask
// over unsaved changes, and show what a save wrote.
import { test } from "node:test";
import assert from "node:assert/strict";

import { diskAction, fieldsAfterSave, isWorkspaceGone, notSavedText, sameBytes } from "../../frontend/lib/disk.js";
import { setLanguage } from "../../frontend/lib/i18n.js";

const read = { modified: "2026-01-02T03:04:05+00:00", size: 10, sha256: "aa" };
const touched = { ...read, modified: "2026-01-02T03:09:00+00:00" };
const changed = { modified: "2026-01-02T03:09:00+00:00", size: 12, sha256: "bb" };
const sameSizeOtherBytes = { ...read, sha256: "cc" };

test("a change on disk is taken in by a clean editor and asked about by a dirty one", () => {
  const cases = [
    // [what the editor read, what is on disk now, dirty, action]
    [read, read, false, "none"],
    [read, read, true, "none"],
    [read, touched, true, "adopt"],
    [read, changed, false, "take"],
    [read, changed, true, "ask"],
    [read, sameSizeOtherBytes, true, "ask"],
    [read, null, false, "removed"],
    [read, null, true, "removed"],
    // Read from no file (a file removed before): one appearing is another's change.
    [null, null, true, "none"],
    [null, changed, false, "take"],
    [null, changed, true, "ask"],
  ];
  for (const [readFrom, onDisk, dirty, action] of cases) {
    assert.equal(diskAction(readFrom, onDisk, dirty), action, JSON.stringify({ readFrom, onDisk, dirty }));
  }
  assert.ok(sameBytes(read, touched));
  assert.ok(!sameBytes(read, null));
});

test("after a save the fields show the file, except one typed into meanwhile", () => {
  const sent = { title: "", tags: "b, a, b", category: "News" };
  const held = { title: "Kept title", tags: "b, a", category: "News" };
  assert.deepEqual(fieldsAfterSave(sent, sent, held), held);
  const typedMeanwhile = { ...sent, category: "News and more" };
  assert.deepEqual(fieldsAfterSave(sent, typedMeanwhile, held),
    { title: "Kept title", tags: "b, a", category: "News and more" });
});

test("a failed save says Not saved, the article, the cause, and that the text stays", () => {
  const cases = [
    ["IO error: No space left on device",
      "Not saved: notes/a.md could not be written: No space left on device. Your text is kept."],
    ["IO error: Is a directory", "Not saved: notes/a.md could not be written: Is a directory. Your text is kept."],
    ["Path resolution failed: path escapes workspace",
      "Not saved: notes/a.md could not be written: Path resolution failed: path escapes workspace. Your text is kept."],
    ["Path resolution failed: canonicalize workspace: No such file or directory",
      "Not saved: the workspace folder /home/me/ws is gone (moved or removed). Your text is kept; choose the " +
      "folder where it is now, or another, and save again."],
    ["Path resolution failed: canonicalize workspace: Not a directory",
      "Not saved: the workspace folder /home/me/ws is gone (moved or removed). Your text is kept; choose the " +
      "folder where it is now, or another, and save again."],
  ];
  for (const [cause, said] of cases) assert.equal(notSavedText("/home/me/ws", "notes/a.md", cause), said, cause);
  assert.equal(isWorkspaceGone("Path resolution failed: canonicalize workspace: Permission denied"), false);
});

// The back end writes its causes in English whatever the interface language: they are
// still told apart and shown as written, inside the sentence of the language spoken.
test("in another language the sentence is translated around the back end's cause", (context) => {
  context.after(() => setLanguage("en"));
  setLanguage("de");
  const cases = [
    ["IO error: No space left on device",
      "Nicht gespeichert: notes/a.md konnte nicht geschrieben werden: No space left on device. Ihr Text bleibt erhalten."],
    ["Path resolution failed: canonicalize workspace: Not a directory",
      "Nicht gespeichert: Der Ordner des Arbeitsbereichs /home/me/ws ist nicht mehr da (verschoben oder entfernt). " +
      "Ihr Text bleibt erhalten; wählen Sie den Ordner dort, wo er jetzt ist, oder einen anderen, und speichern Sie " +
      "erneut."],
  ];
  for (const [cause, said] of cases) assert.equal(notSavedText("/home/me/ws", "notes/a.md", cause), said, cause);
});
