// Style sheets as rules the page can scope and inline: the writer's own CSS (outside
// input, from the settings) and the code themes. A rule is {selectors, declarations}:
// selectors relative to the article, ":scope" standing for the article itself;
// declarations [property, value, important] in order.
//
// What is read is only what stays inside the article: style rules, each selector and
// each declaration checked on its own and left out when it fails. At-rules (@import,
// @font-face, @media ...) and nested rules are left out; so is every value that loads
// something (url(), image-set() ...), and every selector or value that holds "<" or a
// backslash escape, which could spell either. A selector that names the page
// (html, body, :root, :host) names the article instead.

const QUOTES = new Set(['"', "'"]);
const OPENING = { "(": ")", "[": "]" };

// The index after the string that starts at `at`.
function stringEnd(text, at) {
  const quote = text[at];
  let i = at + 1;
  while (i < text.length && text[i] !== quote && text[i] !== "\n") i += text[i] === "\\" ? 2 : 1;
  return i + 1;
}

// The text without its comments.
function withoutComments(text) {
  let out = "";
  for (let i = 0; i < text.length;) {
    if (QUOTES.has(text[i])) {
      const end = stringEnd(text, i);
      out += text.slice(i, end);
      i = end;
    } else if (text.startsWith("/*", i)) {
      const end = text.indexOf("*/", i + 2);
      i = end < 0 ? text.length : end + 2;
      out += " ";
    } else {
      out += text[i];
      i += 1;
    }
  }
  return out;
}

// Reads from `at` up to the first of `stops` outside strings, brackets and
// parentheses: [the text read, the stop found (null at the end), the index after it].
function readUntil(text, at, stops) {
  const closing = [];
  for (let i = at; i < text.length;) {
    const c = text[i];
    if (QUOTES.has(c)) {
      i = stringEnd(text, i);
      continue;
    }
    if (closing.length && c === closing.at(-1)) closing.pop();
    else if (OPENING[c]) closing.push(OPENING[c]);
    else if (!closing.length && stops.includes(c)) return [text.slice(at, i), c, i + 1];
    i += 1;
  }
  return [text.slice(at), null, text.length];
}

// Where the block whose "{" came before `at` ends: [the end of its content, the index
// after its "}"] (a block left open ends with the text).
function blockEnd(text, at) {
  let depth = 1;
  let i = at;
  while (i < text.length) {
    const [, stop, next] = readUntil(text, i, "{}");
    if (stop === null) break;
    depth += stop === "{" ? 1 : -1;
    if (depth === 0) return [next - 1, next];
    i = next;
  }
  return [text.length, text.length];
}

// Splits at the commas outside strings, brackets and parentheses.
function splitList(text) {
  const parts = [];
  for (let i = 0; i <= text.length;) {
    const [part, stop, next] = readUntil(text, i, ",");
    parts.push(part);
    if (stop === null) break;
    i = next;
  }
  return parts;
}

const UNSAFE_TEXT = /[<\\{};@\u0000-\u001f]/;
const PROPERTY = /^(?:--[\w-]+|-?[a-z][a-z0-9-]*)$/i;
const LOADS = /(?:url|image|image-set|cross-fade|element|expression|src)\s*\(/i;
const PAGE = /^(?:html|body|:root|:host)(?![\w-])/i;

// The selector relative to the article, or null when it is not taken.
function scopedSelector(selector) {
  let rest = selector.trim();
  if (!rest || /[<\\{};]/.test(rest) || /[\u0000-\u001f]/.test(rest.replace(/\s/g, " "))) return null;
  // A rule for the page (html, body) is the article's own.
  let named = false;
  for (let match = PAGE.exec(rest); match; match = PAGE.exec(rest)) {
    named = true;
    rest = rest.slice(match[0].length).replace(/^\s*>?\s*/, "");
  }
  if (named) return rest ? `:scope ${rest}` : ":scope";
  return rest.startsWith(":scope") ? rest : `:scope ${rest}`;
}

function declaration(text) {
  const colon = text.indexOf(":");
  if (colon < 0) return null;
  const property = text.slice(0, colon).trim();
  let value = text.slice(colon + 1).trim();
  const important = /!\s*important\s*$/i.test(value);
  if (important) value = value.replace(/!\s*important\s*$/i, "").trim();
  if (!PROPERTY.test(property) || !value || UNSAFE_TEXT.test(value.replace(/\s/g, " ")) || LOADS.test(value)) {
    return null;
  }
  return [property.startsWith("--") ? property : property.toLowerCase(), value, important];
}

// The declarations of a rule's block; nested rules in it are left out.
function declarations(block) {
  const found = [];
  for (let i = 0; i < block.length;) {
    const [text, stop, next] = readUntil(block, i, ";{}");
    if (stop === "{") {
      [, i] = blockEnd(block, next);
      continue;
    }
    const taken = declaration(text);
    if (taken) found.push(taken);
    i = next;
  }
  return found;
}

// The style rules of a style sheet's text, as above.
export function readStyleSheet(text) {
  const source = withoutComments(String(text ?? ""));
  const rules = [];
  for (let i = 0; i < source.length;) {
    const [prelude, stop, next] = readUntil(source, i, "{;}");
    if (stop !== "{") {
      i = next;
      continue;
    }
    const [contentEnd, end] = blockEnd(source, next);
    if (!prelude.trim().startsWith("@")) {
      const selectors = splitList(prelude).map(scopedSelector).filter(Boolean);
      const found = declarations(source.slice(next, contentEnd));
      if (selectors.length && found.length) rules.push({ selectors, declarations: found });
    }
    i = end;
  }
  return rules;
}

// The rules as a style sheet for the article at `scope` (a selector of the page): each
// selector a rule of its own, so that one the browser cannot read costs only itself.
export function scopedStyleSheet(rules, scope) {
  const lines = [];
  for (const { selectors, declarations: found } of rules) {
    const block = found.map(([property, value, important]) => `${property}: ${value}${important ? " !important" : ""}`)
      .join("; ");
    for (const selector of selectors) lines.push(`${scope}${selector.slice(":scope".length)} { ${block} }`);
  }
  return lines.join("\n");
}
