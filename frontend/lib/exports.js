// What an export of the open article writes, and the file name the save dialog offers.
import { escapeHtml } from "./render.js";

// The name for the article at `relativePath` exported with `extension` ("md", "html"):
// its file's name with that extension.
export function exportName(relativePath, extension) {
  const name = relativePath.slice(relativePath.lastIndexOf("/") + 1);
  const stem = name.replace(/\.[^.]*$/, "") || name;
  return `${stem}.${extension}`;
}

// The article's HTML (as it is handed on) as a document of its own, named `title`.
export function htmlDocument(title, body) {
  return `<!doctype html>\n<html>\n<head>\n<meta charset="utf-8">\n<title>${escapeHtml(title)}</title>\n</head>\n` +
    `<body>\n${body}</body>\n</html>\n`;
}
