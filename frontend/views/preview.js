// The editor's preview: the open article rendered as HTML beside or instead of its
// Markdown (the View menu's edit, split and preview modes), scrolling with the editor by
// source line in the split view, at desktop or mobile width, with a small panel for its
// font size and width. Its links open in the browser.
//
// Typing never waits for it: the article is rendered once typing pauses, in a worker,
// and only the blocks that changed are replaced.
import { byId, el, fill } from "../dom.js";
import { openInBrowser } from "../links.js";
import { report, succeeded } from "../ui.js";
import { lineAtOffset, offsetOfLine } from "../lib/preview_blocks.js";
import { DEFAULT_VIEW, FONT_SIZES, WIDTHS, previewStyle, viewAfter, viewState } from "../lib/view.js";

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
};

let source = null;
let view = { ...DEFAULT_VIEW };

const shown = () => view.mode !== "edit";

// ---- rendering ----

// What the preview shows: each block's nodes, and the blocks' source lines as the
// renderer gave them ({from, to} pairs in one array), with the source's line count.
let blocks = [];
let ranges = new Int32Array(0);
let sourceLines = 0;

let worker = null;
let waiting = null; // the timer of a render after a pause
let rendering = false; // a render is in the worker
let renderAgain = false; // and the text changed meanwhile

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

// Replaces the blocks that changed, as the worker says.
function showRendered({ start, deleteCount, inserted, ranges: newRanges, lines, done }) {
  if (deleteCount > 0) {
    const span = document.createRange();
    span.setStartBefore(blocks[start][0]);
    span.setEndAfter(blocks[start + deleteCount - 1].at(-1));
    span.deleteContents();
  }
  const { fragment, made } = parseBlocks(inserted);
  ui.content.insertBefore(fragment, blocks[start + deleteCount]?.[0] ?? null);
  blocks = blocks.slice(0, start).concat(made, blocks.slice(start + deleteCount));
  ranges = newRanges;
  sourceLines = lines;
  if (done && view.mode === "split" && view.syncScroll) follow(ui.scroller);
}

function startWorker() {
  // The renderer keeps raw HTML as text and unsafe addresses unlinked: its output is the
  // only markup the page takes from an article.
  worker = new Worker(new URL("../lib/preview_worker.js", import.meta.url), { type: "module" });
  worker.onmessage = ({ data }) => {
    if (data.error) report(`The preview could not be rendered: ${data.error}`, "preview");
    else {
      showRendered(data);
      if (data.done) succeeded("preview");
    }
    if (data.done) rendered();
  };
  // A worker that failed (it could not load, or it broke) is replaced by a new one,
  // which knows no blocks: the preview starts over with it.
  worker.onerror = (event) => {
    event.preventDefault();
    report(`The preview could not be rendered: ${event.message || "its worker failed"}`, "preview");
    worker.terminate();
    worker = null;
    blocks = [];
    ranges = new Int32Array(0);
    ui.content.replaceChildren();
    rendered();
  };
}

function rendered() {
  rendering = false;
  if (renderAgain) {
    renderAgain = false;
    render();
  }
}

// Hands the text to the worker now, or once the render it is busy with is done.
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
  worker.postMessage({ text: source.text() });
}

// The text changed: the preview follows once typing pauses.
export function refresh() {
  if (!shown()) return;
  clearTimeout(waiting);
  waiting = setTimeout(render, PAUSE_MS);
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
  ui.fontSize.value = String(view.fontSize);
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

// Performs a View menu item; false when `id` is none.
export function applyMenu(id) {
  const next = viewAfter(view, id);
  if (!next) return false;
  change(next);
  return true;
}

// ---- scrolling together ----

// A block's top and bottom in the preview's scrolled content.
function blockBox(origin) {
  return (i) => {
    const nodes = blocks[i].filter((node) => node.nodeType === Node.ELEMENT_NODE);
    return {
      top: nodes[0].getBoundingClientRect().top - origin,
      bottom: nodes.at(-1).getBoundingClientRect().bottom - origin,
    };
  };
}

// The side being scrolled to follow the other: its own scroll event is not followed back.
let following = null;

// Scrolls `to` (the preview's scroller, or the source) to the source line the other
// side shows at its top.
function follow(to) {
  const { scroller } = ui;
  following = to;
  const box = blockBox(scroller.getBoundingClientRect().top - scroller.scrollTop);
  if (to === scroller) {
    scroller.scrollTop = offsetOfLine(ranges, box, scroller.scrollHeight, sourceLines, source.topLine());
  } else {
    const atEnd = scroller.scrollTop >= scroller.scrollHeight - scroller.clientHeight - 1;
    source.scrollToLine(atEnd ? sourceLines : lineAtOffset(ranges, box, scroller.scrollHeight, sourceLines,
      scroller.scrollTop));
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

// `body`: the article's Markdown as the preview reads it, the editor (views/editor.js):
// its element, text(), onChange, onScroll, topLine() and scrollToLine().
export function init(body) {
  source = body;
  fill(ui.fontSize, FONT_SIZES.map((size) => el("option", { value: String(size), text: `${size} px` })));
  fill(ui.width, WIDTHS.map((width) => el("option", { value: String(width), text: width ? `${width} px` : "Whole pane" })));
  ui.fontSize.addEventListener("change", () => change({ ...view, fontSize: Number(ui.fontSize.value) }));
  ui.width.addEventListener("change", () => change({ ...view, width: Number(ui.width.value) }));
  source.onScroll(() => onScroll(source, ui.scroller));
  ui.scroller.addEventListener("scroll", () => onScroll(ui.scroller, source));
  ui.content.addEventListener("click", onLinkClick);
  source.onChange(refresh);
  apply();
}
