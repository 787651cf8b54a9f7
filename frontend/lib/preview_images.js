// Where the preview finds the article's own images: the program serves image files on a
// scheme of its own, read-only (src/app/image_scheme.cpp): a path relative to the
// article's folder under "workspace/", inside the workspace, and an absolute path on this
// machine under "file/", each as one encoded segment (so that the address keeps its
// "../" for the program to judge). Addresses with a scheme of their own (https:, data:)
// and those within the page (#name) stay as they are.

export const IMAGE_ORIGIN = "postwren-image://localhost";

const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:/i;

// The preview's address of the image `src` (as markdown-it wrote it: percent-encoded) in
// the article at the workspace path `article` (null: no article, nothing relative), or
// null to keep `src`.
export function previewImageAddress(src, article) {
  if (!src || HAS_SCHEME.test(src) || src.startsWith("//") || src.startsWith("#")) return null;
  let path;
  try {
    path = decodeURIComponent(src.replace(/[?#][\s\S]*$/, ""));
  } catch {
    return null; // not an address markdown-it made
  }
  if (!path) return null;
  if (path.startsWith("/")) return `${IMAGE_ORIGIN}/file/${encodeURIComponent(path)}`;
  if (article == null) return null;
  const folder = article.slice(0, article.lastIndexOf("/") + 1);
  return `${IMAGE_ORIGIN}/workspace/${encodeURIComponent(folder + path)}`;
}
