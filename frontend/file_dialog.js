// The desktop's file dialog (the pick_file command): to choose a file to read ("open")
// or where to write one ("save", offering `suggestedName`).
import { invoke } from "./ipc.js";

// The path the writer chose, or null when the dialog was cancelled.
export function chooseFile(purpose, suggestedName) {
  return invoke("pick_file", suggestedName ? { purpose, suggestedName } : { purpose });
}
