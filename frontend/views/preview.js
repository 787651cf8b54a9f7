// The editor's preview: the open article rendered as HTML beside or instead of its
// Markdown (the View menu's edit, split and preview modes), scrolling with the editor in
// the split view, at desktop or mobile width, with a small panel for its font size and
// width. Its links open in the browser.
import { byId, el, fill } from "../dom.js";
import { openInBrowser } from "../links.js";
import { renderMarkdown } from "../lib/render.js";
import {
  DEFAULT_VIEW, FONT_SIZES, WIDTHS, matchingScrollTop, previewStyle, viewAfter, viewState,
} from "../lib/view.js";

const ui = {
  editor: byId("editor"),
  body: byId("article-body"),
  pane: byId("article-preview"),
  state: byId("preview-state"),
  panel: byId("style-panel"),
  fontSize: byId("style-font-size"),
  width: byId("style-width"),
  scroller: byId("preview-scroller"),
  content: byId("preview-content"),
};

let view = { ...DEFAULT_VIEW };
let renderQueued = false;

const shown = () => view.mode !== "edit";

function render() {
  // The renderer keeps raw HTML as text and unsafe addresses unlinked: its output is the
  // only markup the page takes from an article.
  ui.content.innerHTML = renderMarkdown(ui.body.value);
}

// Renders the body into the preview again, at most once a frame however often the
// text changes.
export function refresh() {
  if (!shown() || renderQueued) return;
  renderQueued = true;
  requestAnimationFrame(() => {
    renderQueued = false;
    if (shown()) render();
  });
}

function apply() {
  ui.editor.dataset.mode = view.mode;
  ui.editor.dataset.device = view.device;
  ui.body.hidden = view.mode === "preview";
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

// The side being scrolled to follow the other: its own scroll event is not followed back.
let following = null;

function follow(from, to) {
  if (following === from) {
    following = null;
    return;
  }
  if (view.mode !== "split" || !view.syncScroll) return;
  following = to;
  to.scrollTop = matchingScrollTop(from, to);
  // A move that changed nothing raises no event: let go after it would have come.
  requestAnimationFrame(() => requestAnimationFrame(() => {
    if (following === to) following = null;
  }));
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

export function init() {
  fill(ui.fontSize, FONT_SIZES.map((size) => el("option", { value: String(size), text: `${size} px` })));
  fill(ui.width, WIDTHS.map((width) => el("option", { value: String(width), text: width ? `${width} px` : "Whole pane" })));
  ui.fontSize.addEventListener("change", () => change({ ...view, fontSize: Number(ui.fontSize.value) }));
  ui.width.addEventListener("change", () => change({ ...view, width: Number(ui.width.value) }));
  ui.body.addEventListener("scroll", () => follow(ui.body, ui.scroller));
  ui.scroller.addEventListener("scroll", () => follow(ui.scroller, ui.body));
  ui.content.addEventListener("click", onLinkClick);
  ui.body.addEventListener("input", refresh);
  apply();
}
