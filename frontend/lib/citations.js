// The article's links also listed at its end, numbered, with their addresses as text:
// platforms that take no links away from their own site show the reader where each
// one led.
import { escapeHtml } from "./render.js";

const LINK = /<a href="([^"]*)"[^>]*>([\s\S]*?)<\/a>/g;

// The links of the renderer's HTML (addresses within the page, such as footnotes',
// left out), each address once, with the text of its first link, in their order.
export function linksOf(html) {
  const seen = new Map();
  for (const [, href, inner] of html.matchAll(LINK)) {
    if (href.startsWith("#") || seen.has(href)) continue;
    seen.set(href, inner.replace(/<[^>]*>/g, "").trim());
  }
  return [...seen].map(([href, text]) => ({ href, text }));
}

// The references of `html` as a section of its own under the heading `title`, or ""
// when it has no link. The renderer's HTML is escaped already: addresses and texts are
// taken from it as they stand.
export function referencesHtml(html, title) {
  const links = linksOf(html);
  if (!links.length) return "";
  const items = links.map(({ href, text }) => {
    const address = `<span class="reference-url">${href}</span>`;
    return `<li>${text && text !== href ? `${text}: ${address}` : address}</li>`;
  });
  return `<section class="references">\n<h4>${escapeHtml(title)}</h4>\n<ol>\n${items.join("\n")}\n</ol>\n</section>\n`;
}
