// A worker's copy of the editor's text, kept from the page's messages: the whole text
// ({text}) when an article opens, then the editor's changes since the message before
// ({changes, length}: changes [from, to, inserted text] in order, at positions of the
// text before them, whose length was `length`). lib/text_feed.js writes the messages.
import { applyChanges } from "./text_changes.js";

export class KeptText {
  #text = null;

  // The text after `message`, or null when its changes are to another text than the
  // one kept (the page then sends the whole text).
  take(message) {
    if (message.text === undefined && message.length !== this.#text?.length) return null;
    this.#text = message.text ?? applyChanges(this.#text, message.changes);
    return this.#text;
  }
}
