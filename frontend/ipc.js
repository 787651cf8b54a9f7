// The page's one way to the back end. The shell gives every page it serves the object
// window.__POSTWREN_IPC__ with
//   invoke(cmd, args) -> Promise: resolves with the command's result, rejects with its error;
//   listen(event, handler) -> function that stops listening; handler(payload).
// Outside the program (a page opened in a browser) there is no channel, and calls fail.

const NO_CHANNEL = "no IPC channel: this page is not running inside PostWren";

function channel() {
  return globalThis.__POSTWREN_IPC__;
}

export function invoke(cmd, args = {}) {
  const ipc = channel();
  if (!ipc) return Promise.reject(NO_CHANNEL);
  return ipc.invoke(cmd, args);
}

export function listen(event, handler) {
  const ipc = channel();
  if (!ipc) return () => {};
  return ipc.listen(event, handler);
}
