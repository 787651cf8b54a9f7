// The light or dark appearance that the page kept in its own storage before the
// settings held it (the editor's `darkMode`): carried into the settings once, then taken
// out of the page's storage. A carry that fails leaves it there for the next start.

export const KEPT_KEY = "postwren.appearance";

// The change to the editor section that a kept choice stands for, or null for none
// ("system", which the settings cannot hold, or nothing kept).
export function carriedAppearance(kept) {
  if (kept === "dark") return { darkMode: true };
  if (kept === "light") return { darkMode: false };
  return null;
}

// `storage`: the page's localStorage, or null when the page has none (it may refuse to
// be read, too); `update(changes)`: makes the change to the editor section.
export async function carryKeptAppearance(storage, update) {
  let kept = null;
  try {
    kept = storage?.getItem(KEPT_KEY) ?? null;
  } catch {
    // no storage for this page
  }
  if (kept === null) return;
  const change = carriedAppearance(kept);
  if (change) await update(change);
  storage.removeItem(KEPT_KEY);
}
