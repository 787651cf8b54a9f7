// The article's rules (lib/custom_css.js) written into the style attribute of each
// element of the article's HTML, as a platform's editor keeps an article: it drops style
// sheets and classes, and keeps inline styles.
//
// The HTML is the renderer's (markdown-it with raw HTML off, KaTeX's MathML,
// highlight.js's spans): tags with double-quoted, escaped attributes and text that
// holds no "<". The selectors matched are those of element types, ids, classes and
// attributes, with descendant and child combinators, :first-child and :last-child; a
// selector of anything else (hover, siblings, pseudo-elements) only styles the preview.
// Declarations follow the cascade: important ones first, then the more specific, then
// the later; the element's own style attribute comes before every rule that is not
// important.
import { escapeHtml } from "./render.js";

const TAG = /<(\/?)([a-zA-Z][a-zA-Z0-9-]*)((?:\s+[^\s=>/]+(?:="[^"]*")?)*)\s*(\/?)>/g;
const ATTRIBUTE = /([^\s=>/]+)(?:="([^"]*)")?/g;
const VOID = new Set(["area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track",
  "wbr"]);

function decode(text) {
  return text.replace(/&(amp|lt|gt|quot|#39);/g, (_, name) =>
    ({ amp: "&", lt: "<", gt: ">", quot: "\"", "#39": "'" })[name]);
}

// The elements of the HTML under a root that stands for the article itself: each with
// its tag, attributes, parent, children and, for those of the HTML, where its opening
// tag stands in the text.
function elementTree(html) {
  const root = { tag: ":scope", attributes: new Map(), parent: null, children: [], start: -1, end: -1 };
  let open = root;
  for (const match of html.matchAll(TAG)) {
    const [whole, closing, name, attributeText, selfClosing] = match;
    const tag = name.toLowerCase();
    if (closing) {
      let at = open;
      while (at !== root && at.tag !== tag) at = at.parent;
      if (at !== root) open = at.parent;
      continue;
    }
    const attributes = new Map([...attributeText.matchAll(ATTRIBUTE)]
      .map(([, key, value]) => [key.toLowerCase(), decode(value ?? "")]));
    const element = { tag, attributes, parent: open, children: [], start: match.index,
      end: match.index + whole.length };
    open.children.push(element);
    if (!VOID.has(tag) && !selfClosing) open = element;
  }
  return root;
}

// ---- selectors ----

const COMPOUND_PART = /^(?:(\*|[a-zA-Z][\w-]*)|#([\w-]+)|\.([\w-]+)|\[\s*([\w-]+)\s*(?:=\s*(?:"([^"]*)"|'([^']*)'|([\w-]+))\s*)?\]|:(scope|first-child|last-child))/;

// A compound selector ("pre.code-block") as tests of an element, or null when it uses
// what is not matched here.
function compound(text) {
  const tests = [];
  let specificity = 0;
  let rest = text;
  while (rest) {
    const part = COMPOUND_PART.exec(rest);
    if (!part) return null;
    const [whole, tag, id, className, attribute, v1, v2, v3, pseudo] = part;
    const value = v1 ?? v2 ?? v3;
    if (tag) {
      if (tag !== "*") {
        tests.push((e) => e.tag === tag.toLowerCase());
        specificity += 1;
      }
    } else if (id) {
      tests.push((e) => e.attributes.get("id") === id);
      specificity += 10000;
    } else if (className) {
      tests.push((e) => (e.attributes.get("class") ?? "").split(/\s+/).includes(className));
      specificity += 100;
    } else if (attribute) {
      const key = attribute.toLowerCase();
      tests.push(value === undefined ? (e) => e.attributes.has(key) : (e) => e.attributes.get(key) === value);
      specificity += 100;
    } else {
      tests.push({
        scope: (e) => e.parent === null,
        "first-child": (e) => e.parent !== null && e.parent.children[0] === e,
        "last-child": (e) => e.parent !== null && e.parent.children.at(-1) === e,
      }[pseudo]);
      specificity += 100;
    }
    rest = rest.slice(whole.length);
  }
  return { tests, specificity };
}

// A selector as its compounds from the subject leftwards, each with the combinator that
// joins it to the next one (" " or ">"), and its specificity; null when not matched here.
function parseSelector(selector) {
  const pieces = selector.trim().replace(/\s*>\s*/g, " > ").split(/\s+/);
  const compounds = [];
  let combinator = null;
  let specificity = 0;
  for (const piece of pieces.reverse()) {
    if (piece === ">") {
      if (combinator !== null || !compounds.length) return null;
      combinator = ">";
      continue;
    }
    const parsed = compound(piece);
    if (!parsed) return null;
    if (compounds.length) compounds.at(-1).combinator = combinator ?? " ";
    compounds.push({ tests: parsed.tests, combinator: null });
    specificity += parsed.specificity;
    combinator = null;
  }
  if (combinator !== null || !compounds.length) return null;
  return { compounds, specificity };
}

const fits = (element, { tests }) => tests.every((test) => test(element));

function matches(element, compounds, index = 0) {
  if (!fits(element, compounds[index])) return false;
  if (index === compounds.length - 1) return true;
  const { combinator } = compounds[index];
  for (let at = element.parent; at; at = at.parent) {
    if (matches(at, compounds, index + 1)) return true;
    if (combinator === ">") return false;
  }
  return false;
}

// ---- the cascade ----

function ownDeclarations(style) {
  return (style ?? "").split(";").map((part) => {
    const colon = part.indexOf(":");
    return colon < 0 ? null : [part.slice(0, colon).trim().toLowerCase(), part.slice(colon + 1).trim()];
  }).filter((pair) => pair && pair[0] && pair[1]);
}

// The rules' selectors that can be matched here, each with its declarations and rank.
function rankedSelectors(rules) {
  const ranked = [];
  rules.forEach(({ selectors, declarations }, order) => {
    for (const selector of selectors) {
      const parsed = parseSelector(selector);
      if (parsed) ranked.push({ ...parsed, declarations, order });
    }
  });
  return ranked;
}

// The style attribute of `element`: each property's winning value, in the order the
// properties were first met.
function styleOf(element, ranked) {
  const won = new Map(); // property -> [value, rank]
  const offer = (property, value, rank) => {
    const held = won.get(property);
    if (!held || compareRanks(rank, held[1]) >= 0) won.set(property, [value, rank]);
  };
  for (const { compounds, specificity, declarations, order } of ranked) {
    if (!matches(element, compounds)) continue;
    for (const [property, value, important] of declarations) {
      offer(property, value, [important ? 2 : 0, specificity, order]);
    }
  }
  for (const [property, value] of ownDeclarations(element.attributes.get("style"))) offer(property, value, [1, 0, 0]);
  return [...won].map(([property, [value]]) => `${property}: ${value}`).join("; ");
}

function compareRanks(a, b) {
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return a[i] - b[i];
  return 0;
}

function openingTag(element, style) {
  const attributes = [...element.attributes].filter(([key]) => key !== "style");
  if (style) attributes.push(["style", style]);
  const text = attributes.map(([key, value]) => ` ${key}="${escapeHtml(value)}"`).join("");
  return `<${element.tag}${text}>`;
}

// The HTML inside an element that stands for the article (`rootTag`, as :scope), every
// element with the rules' declarations as its style.
export function inlineStyles(html, rules, rootTag = "section") {
  const root = elementTree(html);
  const ranked = rankedSelectors(rules);
  let out = "";
  let at = 0;
  const visit = (element) => {
    out += html.slice(at, element.start) + openingTag(element, styleOf(element, ranked));
    at = element.end;
    element.children.forEach(visit);
  };
  root.children.forEach(visit);
  out += html.slice(at);
  const rootStyle = styleOf(root, ranked);
  return `<${rootTag}${rootStyle ? ` style="${escapeHtml(rootStyle)}"` : ""}>${out}</${rootTag}>`;
}
