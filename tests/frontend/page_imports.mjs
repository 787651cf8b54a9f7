// Module hooks for tests of modules that the page loads through its import map: package
// names resolve to the vendored files that frontend/index.html maps them to. Register with
// module.register(new URL("./page_imports.mjs", import.meta.url)), then import dynamically.
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";

const frontend = new URL("../../frontend/", import.meta.url);
const page = readFileSync(new URL("index.html", frontend), "utf8");
const { imports } = JSON.parse(/<script type="importmap">([\s\S]*?)<\/script>/.exec(page)[1]);

export function resolve(specifier, context, next) {
  const mapped = imports[specifier];
  if (!mapped) return next(specifier, context);
  return { url: pathToFileURL(new URL(`.${mapped}`, frontend).pathname).href, shortCircuit: true };
}
