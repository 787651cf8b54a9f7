// What the editor does about the file on disk: follow another program's change, ask
// over unsaved changes, and show what a save wrote.
import { test } from "node:test";
import assert from "node:assert/strict";

import { diskAction, fieldsAfterSave, sameBytes } from "../../frontend/lib/disk.js";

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
