// Shows the extension bridge's status and keeps it current.
import { available, invoke, listen } from "./ipc.js";

const fields = {
  state: document.getElementById("bridge-state"),
  port: document.getElementById("bridge-port"),
  extension: document.getElementById("bridge-extension"),
  error: document.getElementById("bridge-error"),
};

function show(status) {
  fields.state.textContent = status.connected ? "Extension connected" : "Waiting for the extension";
  fields.state.dataset.connected = String(status.connected);
  fields.port.textContent = status.port ? `127.0.0.1:${status.port}` : "not listening";
  fields.extension.textContent = status.extVersion ?? "—";
  fields.error.textContent = status.listenError ?? "";
}

function showError(error) {
  fields.state.textContent = "Bridge status unavailable";
  fields.state.dataset.connected = "false";
  fields.error.textContent = String(error);
}

function refresh() {
  invoke("bridge_status").then(show, showError);
}

document.getElementById("titlebar").addEventListener("mousedown", (event) => {
  if (event.button === 0 && available()) invoke("plugin:window|start_dragging").catch(() => {});
});
document.getElementById("refresh").addEventListener("click", refresh);
listen("bridge:status", show);
listen("backend-ready", refresh);
refresh();
