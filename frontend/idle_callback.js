// requestIdleCallback for a webview that has none, loaded before the page's modules.
// The editor parses a long article in the background with it; without it, the editor
// falls back to slices of 100 ms on a timer, and a book chapter's page then holds keys
// and a close request that long, again and again while its end is highlighted. Here
// each callback runs in a task of its own after the next frame is drawn, with a short
// deadline, so that every slice of background work stays short.
(() => {
  if (typeof window.requestIdleCallback === "function") return;
  // The deadline of one callback.
  const SLICE_MS = 20;
  // A page that draws no frames (its window hidden) still runs them, this much later.
  const HIDDEN_MS = 1000;
  const pending = new Map(); // id -> {frame, timer}
  let nextId = 1;

  // Forgets a callback's frame and timer; gives whether it was still waiting.
  const take = (id) => {
    const waiting = pending.get(id);
    if (!waiting) return false;
    pending.delete(id);
    cancelAnimationFrame(waiting.frame);
    clearTimeout(waiting.timer);
    return true;
  };

  window.requestIdleCallback = (callback, options = {}) => {
    const id = nextId++;
    const run = (didTimeout) => {
      if (!take(id)) return;
      const end = performance.now() + SLICE_MS;
      callback({ didTimeout, timeRemaining: () => Math.max(0, end - performance.now()) });
    };
    const timeout = options.timeout > 0 ? options.timeout : 0;
    pending.set(id, {
      frame: requestAnimationFrame(() => setTimeout(() => run(false), 0)),
      timer: setTimeout(() => run(timeout > 0), timeout || HIDDEN_MS),
    });
    return id;
  };

  window.cancelIdleCallback = (id) => {
    take(id);
  };
})();
