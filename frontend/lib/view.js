// The editor's view, changed by the View menu: which sides show ("edit", "split" or
// "preview"), whether the two sides of the split scroll together, the preview's width
// ("desktop" or "mobile") and its style panel (font size, width). The settings give the
// view's mode, width, scrolling and font size (lib/editor_settings.js).
import { t } from "./i18n.js";

// The style panel's font sizes (the settings may hold another, which it offers too).
export const FONT_SIZES = ["14px", "16px", "18px", "20px"];
// The desktop preview's text width in pixels; 0 for the whole pane.
export const WIDTHS = [640, 760, 960, 0];
export const MOBILE_WIDTH = 375;

export const DEFAULT_VIEW = Object.freeze({
  mode: "edit",
  syncScroll: true,
  device: "desktop",
  stylePanel: false,
  fontSize: "16px",
  width: 760,
});

// Choosing the preview's width or style shows it: from the editor alone the view turns
// to the preview.
const showingPreview = (view) => (view.mode === "edit" ? "preview" : view.mode);

const CHANGES = {
  "view/edit": (view) => ({ ...view, mode: "edit" }),
  "view/split": (view) => ({ ...view, mode: "split" }),
  "view/preview": (view) => ({ ...view, mode: "preview" }),
  "view/style-panel": (view) => view.stylePanel
    ? { ...view, stylePanel: false }
    : { ...view, stylePanel: true, mode: showingPreview(view) },
  "view/sync-scroll": (view) => ({ ...view, syncScroll: !view.syncScroll }),
  "view/desktop": (view) => ({ ...view, device: "desktop", mode: showingPreview(view) }),
  "view/mobile": (view) => ({ ...view, device: "mobile", mode: showingPreview(view) }),
};

// The view after the menu item `id`, or null when `id` is no View item.
export function viewAfter(view, id) {
  const change = CHANGES[id];
  return change ? change(view) : null;
}

// The preview's text column: its font size and its width ("none": the whole pane).
export function previewStyle(view) {
  const width = view.device === "mobile" ? MOBILE_WIDTH : view.width;
  return { fontSize: view.fontSize, maxWidth: width ? `${width}px` : "none" };
}

// What the preview's bar says about the view.
export function viewState(view) {
  const device = view.device === "mobile" ? t("view.mobile", { width: MOBILE_WIDTH }) : t("view.desktop");
  if (view.mode !== "split") return device;
  return t(view.syncScroll ? "view.scrollsTogether" : "view.scrollsAlone", { device });
}
