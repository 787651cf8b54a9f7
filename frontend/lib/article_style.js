// The article's look as the editor preferences give it, as rules (lib/custom_css.js)
// that the preview takes as a style sheet scoped to it and the HTML handed on for a
// platform's editor takes inline: the base style (the font, its size, the primary colour
// of headings, links and quotes, indented and justified paragraphs, the code blocks'
// frame and line numbers, the references), then the code theme's rules, then the
// writer's own CSS, each later one over the one before.
import { readStyleSheet } from "./custom_css.js";

const MONOSPACE = "Menlo, Consolas, \"Liberation Mono\", monospace";

const rule = (selectors, ...declarations) => ({
  selectors: selectors.split(",").map((s) => `:scope ${s.trim()}`.replace(":scope :scope", ":scope")),
  declarations: declarations.filter(Boolean).map(([property, value]) => [property, value, false]),
});

// The base style of `preferences` (as editorPreferences gives them: sound values).
function baseRules(preferences) {
  const { fontFamily, fontSize, primaryColor, isUseIndent, isUseJustify } = preferences;
  const justify = isUseJustify && ["text-align", "justify"];
  return [
    rule(":scope", ["font-family", fontFamily], ["font-size", fontSize], ["line-height", "1.75"], justify),
    rule("p", ["margin", "1em 0"], isUseIndent && ["text-indent", "2em"], justify),
    rule("h1, h2, h3, h4, h5, h6", ["color", primaryColor]),
    rule("a", ["color", primaryColor], ["text-decoration", "none"], ["border-bottom", `1px solid ${primaryColor}`]),
    rule("blockquote", ["margin", "1em 0"], ["padding", "0.5em 1em"], ["border-left", `4px solid ${primaryColor}`]),
    rule("pre.code-block", ["margin", "1em 0"], ["padding", "1em"], ["border-radius", "6px"], ["overflow-x", "auto"],
      ["font-size", "0.9em"], ["line-height", "1.5"]),
    rule("pre.code-block code", ["font-family", MONOSPACE], ["background", "none"], ["padding", "0"]),
    rule(".mac-buttons", ["display", "block"], ["margin-bottom", "0.8em"]),
    rule(".mac-buttons span", ["display", "inline-block"], ["width", "12px"], ["height", "12px"],
      ["border-radius", "50%"], ["margin-right", "6px"]),
    rule(".mac-close", ["background", "#ff5f56"]),
    rule(".mac-minimise", ["background", "#ffbd2e"]),
    rule(".mac-zoom", ["background", "#27c93f"]),
    rule(".line-number", ["display", "inline-block"], ["min-width", "2em"], ["margin-right", "1em"],
      ["text-align", "right"], ["color", "#999999"], ["font-style", "normal"], ["font-weight", "normal"],
      ["user-select", "none"]),
    rule(".references", ["margin-top", "2em"], ["font-size", "0.9em"]),
    rule(".reference-url", ["word-break", "break-all"]),
    rule("img", ["max-width", "100%"]),
  ];
}

// Every rule of the article's look: `codeTheme` the text of the code theme's style sheet.
export function articleRules(preferences, codeTheme = "") {
  return [...baseRules(preferences), ...readStyleSheet(codeTheme), ...readStyleSheet(preferences.customCss)];
}
