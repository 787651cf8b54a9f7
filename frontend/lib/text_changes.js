// An editor's changes to a text, as plain data that a worker can take: a list of
// [from, to, inserted text], in order and apart, at positions of the text before them.

// The changes of a CodeMirror ChangeSet.
export function changeList(changeSet) {
  const changes = [];
  changeSet.iterChanges((from, to, _fromB, _toB, inserted) => changes.push([from, to, inserted.toString()]));
  return changes;
}

// `text` with the changes made.
export function applyChanges(text, changes) {
  const parts = [];
  let at = 0;
  for (const [from, to, inserted] of changes) {
    parts.push(text.slice(at, from), inserted);
    at = to;
  }
  parts.push(text.slice(at));
  return parts.join("");
}
