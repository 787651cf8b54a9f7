// Closing the page's own window, as its title bar's close button asks. Whatever must
// happen before the window goes stands in front of this one call.
import { invoke } from "./ipc.js";

export function requestClose() {
  return invoke("plugin:window|close");
}
