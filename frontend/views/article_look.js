// The article's look in the page, as the editor preferences give it: the preview's style
// sheet (scoped to the preview's content, so that nothing of it, the writer's own CSS
// included, reaches the rest of the page), the code theme's style sheet read from the
// program's files, how the preview's worker draws code and lists links, and the HTML
// that Copy HTML and a publish hand on.
import { attempt } from "../ui.js";
import { codeLook, handedOnHtml } from "../lib/article_html.js";
import { articleRules } from "../lib/article_style.js";
import { scopedStyleSheet } from "../lib/custom_css.js";
import { editorPreferences } from "../lib/editor_settings.js";
import { onLanguageChange, t } from "../lib/i18n.js";
import * as store from "../settings_store.js";

// The preview's content (views/preview.js).
const SCOPE = "#preview-content";

const sheet = document.createElement("style");
sheet.id = "article-style";
document.head.append(sheet);

let preferences = editorPreferences(null);
let codeTheme = "";
const themes = new Map(); // name -> promise of its style sheet's text
const listeners = [];

function themeSheet(name) {
  if (!themes.has(name)) {
    const read = fetch(`/vendor/@highlightjs/cdn-assets/styles/${name}.min.css`).then((reply) => {
      if (!reply.ok) throw new Error(`code theme ${name}: ${reply.status}`);
      return reply.text();
    });
    // A failed read is tried again the next time.
    read.catch(() => themes.delete(name));
    themes.set(name, read);
  }
  return themes.get(name);
}

async function apply(view) {
  const next = editorPreferences(view.editor);
  const theme = await themeSheet(next.codeBlockTheme);
  preferences = next;
  codeTheme = theme;
  sheet.textContent = scopedStyleSheet(articleRules(preferences, codeTheme), SCOPE);
  for (const listener of listeners) listener();
}

// What the preview's worker draws with (lib/preview_worker.js).
export function previewLook() {
  return { code: codeLook(preferences), references: preferences.citeStatus ? t("article.references") : null };
}

// The article's HTML as it is handed on.
export function articleHtml(markdown) {
  return handedOnHtml(markdown, { preferences, codeTheme, referencesTitle: t("article.references") });
}

// `listener()` hears that the look changed.
export function onLook(listener) {
  listeners.push(listener);
}

export function init() {
  store.onSettings((view) => attempt(() => apply(view), null, "article-look"));
  // The list of links has a heading in the page's language.
  onLanguageChange(() => { for (const listener of listeners) listener(); });
}
