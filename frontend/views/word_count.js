// The count of the open article's words and characters beside the editor, when the
// settings ask for it (the editor's `countStatus`). It follows the text once typing
// pauses, counted in a worker that is handed the editor's changes: a key costs nothing
// more for it at any length of article.
import { byId } from "../dom.js";
import { report } from "../ui.js";
import { editorPreferences } from "../lib/editor_settings.js";
import { onLanguageChange, t } from "../lib/i18n.js";
import { TextFeed } from "../lib/text_feed.js";
import * as store from "../settings_store.js";

// How long typing pauses before the count follows.
const PAUSE_MS = 300;

const shown = byId("editor-count");
let feed = null;
let counting = false; // the settings ask for the count
let worker = null;
let waiting = null;
let busy = false; // a count is in the worker
let again = false; // and the text changed meanwhile
let last = null; // {words, characters}

function show() {
  shown.hidden = !counting || last === null;
  if (last) {
    shown.textContent = `${t("count.words", { count: last.words })} · ` +
      `${t("count.characters", { count: last.characters })}`;
  }
}

function startWorker() {
  worker = new Worker(new URL("../lib/count_worker.js", import.meta.url), { type: "module" });
  worker.onmessage = ({ data }) => {
    busy = false;
    if (data.stale) {
      feed.resend();
      again = true;
    } else {
      last = data;
      show();
    }
    if (again) send();
  };
  worker.onerror = (event) => {
    event.preventDefault();
    report(t("count.failed", { error: event.message || t("preview.workerFailed") }), "count");
    worker.terminate();
    worker = null;
    busy = false;
    feed.resend();
  };
}

function send() {
  clearTimeout(waiting);
  if (!counting) return;
  if (busy) {
    again = true;
    return;
  }
  again = false;
  if (!worker) startWorker();
  busy = true;
  worker.postMessage(feed.message());
}

function soon() {
  clearTimeout(waiting);
  waiting = setTimeout(send, PAUSE_MS);
}

// The editor's text was replaced (another article): counted anew once typing pauses.
export function refresh() {
  feed.resend();
  if (counting) soon();
}

// `body`: the article's editor (views/editor.js).
export function init(body) {
  feed = new TextFeed(body);
  body.onChange((changes) => {
    // Without the count, its next text goes whole rather than every change meanwhile.
    if (!counting) {
      feed.resend();
      return;
    }
    feed.add(changes);
    soon();
  });
  store.onSettings((view) => {
    const wanted = editorPreferences(view.editor).countStatus;
    if (wanted && !counting) {
      feed.resend();
      soon();
    }
    counting = wanted;
    show();
  });
  onLanguageChange(show);
}
