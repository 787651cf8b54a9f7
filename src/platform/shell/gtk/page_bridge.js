// The page's side of the channel to the back end, added to every page of the gtk
// backend before the page's own scripts run. It offers window.__POSTWREN_IPC__:
//   invoke(cmd, args) -> a promise of the command's result (args may be bytes)
//   listen(event, callback) -> a function that stops listening
// and tells the back end once the document has loaded, so that events held for the
// page are delivered to listeners that exist.
(() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.postwren;
  if (!handler || window.__POSTWREN_IPC__) return;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  const post = (message) => handler.postMessage(JSON.stringify(message));
  const toBase64 = (bytes) => {
    let text = '';
    for (const b of bytes) text += String.fromCharCode(b);
    return btoa(text);
  };
  const ipc = {
    invoke(cmd, args) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        const message = { id, cmd };
        if (args instanceof Uint8Array || args instanceof ArrayBuffer) message.bytes = toBase64(new Uint8Array(args));
        else message.args = args === undefined ? {} : args;
        post(message);
      });
    },
    listen(event, callback) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(callback);
      return () => listeners.get(event).delete(callback);
    },
    receive(message) {
      if ('event' in message) {
        for (const callback of [...(listeners.get(message.event) || [])]) {
          try { callback(message.payload); } catch (e) { console.error(e); }
        }
        return;
      }
      const call = pending.get(message.id);
      if (!call) return;
      pending.delete(message.id);
      if ('ok' in message) call.resolve(message.ok); else call.reject(message.err);
    },
  };
  Object.defineProperty(window, '__POSTWREN_IPC__', { value: Object.freeze(ipc) });
  const ready = () => post({ ready: true });
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', ready, { once: true });
  else ready();
})();
