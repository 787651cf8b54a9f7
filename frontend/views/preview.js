// The editor's preview: the open article rendered as HTML beside or instead of its
// Markdown (the View menu's edit, split and preview modes), scrolling with the editor by
// source line in the split view, at desktop or mobile width, with a small panel for its
// font size and width. Its links open in the browser.
//
// Typing never waits for it: the article is rendered once typing pauses, in a worker,
// which is handed the editor's changes since the pause before (the whole text only when
// an article opens), and only the blocks that changed are replaced. The page holds the
// rendered blocks from the start to a little past the view, and more as the view comes
// to them: the layout of a book chapter's preview costs what has been shown of it.
//
// The view's mode, width, scrolling and font size are the settings' (the editor
// preferences): taken at start and whenever they change, and written back when the View
// menu or the style panel changes them, so that the next start opens as the writer
// left it. The article's look is views/article_look.js's.
import { byId, el, fill } from "../dom.js";
import { openInBrowser } from "../links.js";
import { attempt, report, succeeded } from "../ui.js";
import { editorPreferences, sectionWithView, viewOfPreferences } from "../lib/editor_settings.js";
import { onLanguageChange, t } from "../lib/i18n.js";
import { lineAtOffset, offsetOfLine } from "../lib/preview_blocks.js";
import { TextFeed } from "../lib/text_feed.js";
import { DEFAULT_VIEW, FONT_SIZES, WIDTHS, previewStyle, viewAfter, viewState } from "../lib/view.js";
import * as store from "../settings_store.js";
import * as look from "./article_look.js";

// How long typing pauses before the preview follows.
const PAUSE_MS = 200;

const ui = {
  editor: byId("editor"),
  pane: byId("article-preview"),
  state: byId("preview-state"),
  panel: byId("style-panel"),
  fontSize: byId("style-font-size"),
  width: byId("style-width"),
  scroller: byId("preview-scroller"),
  content: byId("preview-content"),
  // The open article's workspace path, as the editor's bar shows it.
};

let source = null;
let articlePath = () => null;
let view = { ...DEFAULT_VIEW };

const shown = () => view.mode !== "edit";

// ---- rendering ----

// What the preview holds: each block's HTML and, for the first `placed` blocks, its
// nodes in the page (null for the others); the blocks' source lines as the renderer
// gave them ({from, to} pairs in one array), with the source's line count.
let blocks = []; // {html, nodes}
let placed = 0;
let ranges = new Int32Array(0);
let sourceLines = 0;

// How far below the view the page holds the preview, in heights of the view, and how
// many blocks it takes in at a time to get there.
const SCREENS_AHEAD = 2;
const PLACED_AT_ONCE = 64;

let worker = null;
let waiting = null; // the timer of a render after a pause
let rendering = false; // a render is in the worker
let renderAgain = false; // and the text changed meanwhile
// What the worker is to be sent (made in init, with the editor).
let feed = null;

// Between the blocks' HTML while it is parsed: markdown-it, with raw HTML off, makes no
// comments of its own.
const BLOCK_SEPARATOR = "<!---->";

// The nodes of each block of `html` (one HTML text per block), in one fragment.
function parseBlocks(html) {
  const template = document.createElement("template");
  template.innerHTML = html.join(BLOCK_SEPARATOR);
  const made = [[]];
  for (const node of [...template.content.childNodes]) {
    if (node.nodeType === Node.COMMENT_NODE) {
      node.remove();
      made.push([]);
    } else {
      made.at(-1).push(node);
    }
  }
  return { fragment: template.content, made: html.length ? made : [] };
}

// The first node in the page of the blocks from `from` on, or null.
function firstPlacedNode(from) {
  for (let i = from; i < placed; i += 1) if (blocks[i].nodes.length) return blocks[i].nodes[0];
  return null;
}

// Puts the blocks up to `upTo` (an index) into the page after those it holds.
function place(upTo) {
  const end = Math.min(upTo, blocks.length);
  if (end <= placed) return;
  const { fragment, made } = parseBlocks(blocks.slice(placed, end).map((block) => block.html));
  made.forEach((nodes, i) => { blocks[placed + i].nodes = nodes; });
  ui.content.append(fragment);
  placed = end;
}

// Takes in blocks until the page holds SCREENS_AHEAD views' height below the view.
function placeAhead() {
  const { scroller } = ui;
  while (placed < blocks.length &&
    scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight < SCREENS_AHEAD * scroller.clientHeight) {
    place(placed + PLACED_AT_ONCE);
  }
}

// Replaces the blocks that changed, as the worker says: in the page where they lie
// among the blocks it holds.
function showRendered({ start, deleteCount, inserted, ranges: newRanges, lines, done }) {
  const next = start + deleteCount;
  const made = inserted.map((html) => ({ html, nodes: null }));
  if (start < placed) {
    for (const block of blocks.slice(start, Math.min(next, placed))) for (const node of block.nodes) node.remove();
    const { fragment, made: nodes } = parseBlocks(inserted);
    nodes.forEach((blockNodes, i) => { made[i].nodes = blockNodes; });
    ui.content.insertBefore(fragment, firstPlacedNode(next));
    placed = start + inserted.length + Math.max(0, placed - next);
  }
  blocks = blocks.slice(0, start).concat(made, blocks.slice(next));
  ranges = newRanges;
  sourceLines = lines;
  placeAhead();
  if (done && view.mode === "split" && view.syncScroll) follow(ui.scroller);
}

function startWorker() {
  // The renderer keeps raw HTML as text and unsafe addresses unlinked: its output is the
  // only markup the page takes from an article.
  worker = new Worker(new URL("../lib/preview_worker.js", import.meta.url), { type: "module" });
  worker.onmessage = ({ data }) => {
    if (data.stale) {
      // The worker lost track of the text: it is sent whole at once.
      feed.resend();
      renderAgain = true;
    } else if (data.error) {
      report(t("preview.failed", { error: data.error }), "preview");
    } else {
      showRendered(data);
      if (data.done) succeeded("preview");
    }
    if (data.done) rendered();
  };
  // A worker that failed (it could not load, or it broke) is replaced by a new one,
  // which knows no blocks: the preview starts over with it.
  worker.onerror = (event) => {
    event.preventDefault();
    report(t("preview.failed", { error: event.message || t("preview.workerFailed") }), "preview");
    worker.terminate();
    worker = null;
    feed.resend();
    blocks = [];
    placed = 0;
    ranges = new Int32Array(0);
    ui.content.replaceChildren();
    rendered();
  };
}

// A render is done; the changes made meanwhile follow.
function rendered() {
  rendering = false;
  if (renderAgain) {
    renderAgain = false;
    render();
  }
}

// Hands the changes to the worker now, or once the render it is busy with is done.
function render() {
  clearTimeout(waiting);
  waiting = null;
  if (!shown()) return;
  if (rendering) {
    renderAgain = true;
    return;
  }
  if (!worker) startWorker();
  rendering = true;
  worker.postMessage({ ...feed.message(), article: articlePath(), look: look.previewLook() });
}

function followOnPause() {
  clearTimeout(waiting);
  waiting = setTimeout(render, PAUSE_MS);
}

// The editor's text was replaced (another article): the preview follows once typing
// pauses. The page calls this after setText.
export function refresh() {
  feed.resend();
  if (shown()) followOnPause();
}

// An edit: the preview follows once typing pauses. A hidden preview takes the whole text
// when it shows again, rather than every change meanwhile.
function changed(changes) {
  if (!shown()) {
    feed.resend();
    return;
  }
  feed.add(changes);
  followOnPause();
}

// ---- the view ----

function apply() {
  ui.editor.dataset.mode = view.mode;
  ui.editor.dataset.device = view.device;
  source.element.hidden = view.mode === "preview";
  ui.pane.hidden = !shown();
  ui.panel.hidden = !view.stylePanel;
  const style = previewStyle(view);
  ui.content.style.fontSize = style.fontSize;
  ui.content.style.maxWidth = style.maxWidth;
  fillFontSizes();
  ui.fontSize.value = view.fontSize;
  ui.width.value = String(view.width);
  ui.width.disabled = view.device === "mobile";
  ui.state.textContent = viewState(view);
}

function change(next) {
  const wasShown = shown();
  view = next;
  apply();
  if (shown() && !wasShown) render();
}

// Changes made here that the settings do not hold yet: until they do, a change of the
// settings is no news for the view.
let keeping = 0;

// What the settings hold of a view.
const keptPart = ({ mode, device, syncScroll, fontSize }) => JSON.stringify([mode, device, syncScroll, fontSize]);

// The view changed here: into the settings with it, when what they hold of it changed.
function changeAndKeep(next) {
  const before = keptPart(view);
  change(next);
  if (keptPart(next) === before) return;
  keeping += 1;
  attempt(() => store.update("editor", (section) => sectionWithView(section, next)), null, "view-settings")
    .finally(() => { keeping -= 1; });
}

// The settings changed: the view takes what they hold of it.
function followSettings(settings) {
  if (keeping) return;
  change({ ...view, ...viewOfPreferences(editorPreferences(settings.editor)) });
}

// Performs a View menu item; false when `id` is none.
export function applyMenu(id) {
  const next = viewAfter(view, id);
  if (!next) return false;
  changeAndKeep(next);
  return true;
}

// ---- scrolling together ----

// A block's top and bottom in the preview's scrolled content.
function blockBox(origin) {
  return (i) => {
    const nodes = blocks[i].nodes.filter((node) => node.nodeType === Node.ELEMENT_NODE);
    return {
      top: nodes[0].getBoundingClientRect().top - origin,
      bottom: nodes.at(-1).getBoundingClientRect().bottom - origin,
    };
  };
}

// The side being scrolled to follow the other: its own scroll event is not followed back.
let following = null;

// The source lines of the blocks the page holds, and where they end.
function placedLines() {
  const whole = placed === blocks.length;
  const end = whole ? sourceLines : placed ? ranges[2 * placed - 1] : 0;
  return { shown: ranges.subarray(0, 2 * placed), end, whole };
}

// Scrolls `to` (the preview's scroller, or the source) to the source line the other
// side shows at its top; the preview takes in the blocks up to that line first.
function follow(to) {
  const { scroller } = ui;
  following = to;
  if (to === scroller) {
    const line = source.topLine();
    while (placed < blocks.length && (placed === 0 || ranges[2 * placed - 1] <= line)) place(placed + PLACED_AT_ONCE);
    const { shown, end } = placedLines();
    const box = blockBox(scroller.getBoundingClientRect().top - scroller.scrollTop);
    scroller.scrollTop = offsetOfLine(shown, box, scroller.scrollHeight, end, line);
    placeAhead();
  } else {
    const { shown, end, whole } = placedLines();
    const box = blockBox(scroller.getBoundingClientRect().top - scroller.scrollTop);
    const atEnd = whole && scroller.scrollTop >= scroller.scrollHeight - scroller.clientHeight - 1;
    source.scrollToLine(atEnd ? sourceLines : lineAtOffset(shown, box, scroller.scrollHeight, end, scroller.scrollTop));
  }
  // A move that changed nothing raises no event: let go after it would have come.
  requestAnimationFrame(() => requestAnimationFrame(() => {
    if (following === to) following = null;
  }));
}

function onScroll(from, to) {
  if (following === from) {
    following = null;
    return;
  }
  if (view.mode === "split" && view.syncScroll) follow(to);
}

// Links never open in this window, where a page would have the program's commands:
// addresses go to the browser, links within the article do nothing.
function onLinkClick(event) {
  const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
  if (!link) return;
  event.preventDefault();
  const href = link.getAttribute("href");
  if (/^[a-z][a-z0-9+.-]*:/i.test(href)) openInBrowser(href);
}

const pixels = (size) => t("preview.pixels", { size });

// The panel's font sizes, with the view's own when it is another.
function fillFontSizes() {
  const sizes = FONT_SIZES.includes(view.fontSize) ? FONT_SIZES : [...FONT_SIZES, view.fontSize];
  const label = (size) => (size.endsWith("px") ? pixels(size.slice(0, -2)) : size);
  fill(ui.fontSize, sizes.map((size) => el("option", { value: size, text: label(size) })));
}

function fillStyleChoices() {
  fillFontSizes();
  fill(ui.width, WIDTHS.map((width) =>
    el("option", { value: String(width), text: width ? pixels(width) : t("preview.wholePane") })));
}

// `body`: the article's Markdown as the preview reads it, the editor (views/editor.js):
// its element, text(), snapshot(), onChange, onScroll, topLine() and scrollToLine();
// `pathOfArticle()`: the open article's relative path (its images are found from it),
// or null.
export function init(body, pathOfArticle) {
  source = body;
  feed = new TextFeed(body);
  articlePath = pathOfArticle;
  fillStyleChoices();
  ui.fontSize.addEventListener("change", () => changeAndKeep({ ...view, fontSize: ui.fontSize.value }));
  ui.width.addEventListener("change", () => change({ ...view, width: Number(ui.width.value) }));
  source.onScroll(() => onScroll(source, ui.scroller));
  ui.scroller.addEventListener("scroll", () => {
    placeAhead();
    onScroll(ui.scroller, source);
  });
  ui.content.addEventListener("click", onLinkClick);
  source.onChange(changed);
  onLanguageChange(() => {
    fillStyleChoices();
    apply();
  });
  apply();
  store.onSettings(followSettings);
  // Another look draws every block anew.
  look.onLook(() => { if (shown()) followOnPause(); });
}
