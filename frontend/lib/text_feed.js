// What the page sends a worker that keeps a copy of the editor's text (lib/kept_text.js):
// the editor's changes since the last message, composed into one, or the whole text when
// the worker has none to build on (an article opened, the worker new or lost).
import { changeList } from "./text_changes.js";

const WHOLE = "whole";

export class TextFeed {
  #source;
  #unsent = WHOLE; // a CodeMirror ChangeSet, null for none, or WHOLE

  // `source`: the editor, with text() and snapshot().
  constructor(source) {
    this.#source = source;
  }

  // An edit of the editor (its ChangeSet).
  add(changes) {
    if (this.#unsent !== WHOLE) this.#unsent = this.#unsent ? this.#unsent.compose(changes) : changes;
  }

  // The next message carries the whole text.
  resend() {
    this.#unsent = WHOLE;
  }

  // The message for the worker now; what it carries counts as sent.
  message() {
    const unsent = this.#unsent;
    this.#unsent = null;
    if (unsent === WHOLE) return { text: this.#source.text() };
    return { changes: unsent ? changeList(unsent) : [], length: unsent?.length ?? this.#source.snapshot().length };
  }
}
