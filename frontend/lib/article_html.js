// The article's HTML as it is handed on (Copy HTML, a publish), in the form the preview
// target names: "wechat", for a platform's editor that keeps only inline styles, has the
// article's look (lib/article_style.js) written into every element inside a <section>
// that stands for the article; "document" is the plain HTML of a document, which takes
// the look of the place it goes to. Both carry the code as the settings draw it and,
// with citations on, the list of the article's links at the end.
import { articleRules } from "./article_style.js";
import { referencesHtml } from "./citations.js";
import { inlineStyles } from "./inline_styles.js";
import { renderMarkdown } from "./render.js";

// How fenced code is drawn for these preferences (see renderMarkdown).
export function codeLook(preferences) {
  return { lineNumbers: preferences.isShowLineNumber, macFrame: preferences.isMacCodeBlock };
}

// `preferences`: as editorPreferences gives them; `codeTheme`: the text of the code
// theme's style sheet; `referencesTitle`: the heading of the list of links.
export function handedOnHtml(markdown, { preferences, codeTheme = "", referencesTitle }) {
  const html = renderMarkdown(markdown, null, codeLook(preferences));
  const whole = preferences.citeStatus ? html + referencesHtml(html, referencesTitle) : html;
  if (preferences.previewTarget !== "wechat") return whole;
  return inlineStyles(whole, articleRules(preferences, codeTheme));
}
