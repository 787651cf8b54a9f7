// Lets node load the front end's modules that import the vendored editor packages by
// name: `node --import ./import_map.mjs` resolves those names through the page's own
// import map (frontend/index.html), as the webview does.
import { register } from "node:module";

register("./import_map_hooks.mjs", import.meta.url);
