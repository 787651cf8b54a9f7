// The count beside the editor, in a worker of its own so that typing never waits for it:
// it keeps the article's text from the page's messages (lib/kept_text.js) and answers
// each with the text's count (lib/text_count.js), or {stale} when it lost track of the
// text (the page sends it whole).
import { KeptText } from "./kept_text.js";
import { countText } from "./text_count.js";

const kept = new KeptText();

self.onmessage = ({ data }) => {
  const text = kept.take(data);
  self.postMessage(text === null ? { stale: true } : countText(text));
};
