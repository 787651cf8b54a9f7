// The resolve hook of import_map.mjs: a name the page's import map lists becomes the
// vendored file it names; everything else resolves as node resolves it.
import { readFileSync } from "node:fs";
import { fileURLToPath, pathToFileURL } from "node:url";

const frontend = fileURLToPath(new URL("../../frontend", import.meta.url));
const page = readFileSync(`${frontend}/index.html`, "utf8");
const { imports } = JSON.parse(/<script type="importmap">([\s\S]*?)<\/script>/.exec(page)[1]);

export async function resolve(specifier, context, next) {
  if (Object.hasOwn(imports, specifier)) {
    return { url: pathToFileURL(frontend + imports[specifier]).href, shortCircuit: true };
  }
  return next(specifier, context);
}
