// Addresses open in the user's everyday browser through the shell's opener, never in
// the program's own window; the opener's scope decides what it opens.
import { invoke } from "./ipc.js";
import { el } from "./dom.js";
import { attempt } from "./ui.js";

export function openInBrowser(url) {
  return attempt(() => invoke("plugin:opener|open_url", { url }), null, "open-link");
}

// A link that opens `url` in the browser; `text` alone when `url` is no web address.
export function webLink(url, text = url) {
  if (!/^https?:\/\//i.test(url)) return el("span", { text });
  return el("a", {
    href: url,
    onclick: (event) => {
      event.preventDefault();
      openInBrowser(url);
    },
  }, text);
}
