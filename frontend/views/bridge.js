// The extension bridge: its status (kept current by "bridge:status"), the address and
// pairing token the extension needs, a new token, the default settings back.
import { invoke, listen } from "../ipc.js";
import { byId } from "../dom.js";
import { attempt, inform } from "../ui.js";
import { errorText } from "../lib/errors.js";

const ui = {
  state: byId("bridge-state"),
  port: byId("bridge-port"),
  extension: byId("bridge-extension"),
  adapter: byId("bridge-adapter"),
  token: byId("bridge-token"),
  ws: byId("bridge-ws"),
  error: byId("bridge-error"),
  badge: byId("bridge-badge"),
};

function show(status) {
  const connected = Boolean(status.connected);
  ui.state.textContent = connected ? "Extension connected" : "Waiting for the extension";
  ui.state.dataset.connected = String(connected);
  ui.badge.dataset.connected = String(connected);
  ui.badge.textContent = connected ? "Extension connected" : "No extension";
  ui.port.textContent = status.port ? `127.0.0.1:${status.port}` : "not listening";
  ui.extension.textContent = status.extVersion ?? "—";
  ui.adapter.textContent = status.adapterReady ? `ready (${status.session})` : String(status.session ?? "—");
  ui.error.textContent = status.listenError ?? "";
}

function showError(error) {
  ui.state.textContent = "Bridge status unavailable";
  ui.state.dataset.connected = "false";
  ui.error.textContent = errorText(error);
}

function showPairing(info) {
  ui.token.textContent = info.token;
  ui.ws.textContent = info.wsUrl;
}

export function refreshStatus() {
  return invoke("bridge_status").then(show, showError);
}

export async function load() {
  await refreshStatus();
  showPairing(await invoke("bridge_pairing_info"));
}

async function rotate() {
  await invoke("bridge_rotate_token");
  await load();
  inform("New pairing token: give it to the extension.");
}

async function restoreDefaults() {
  await invoke("bridge_restore_defaults");
  await load();
  inform("The bridge's port and token are back to their defaults.");
}

export function init() {
  listen("bridge:status", show);
  listen("backend-ready", refreshStatus);
  byId("bridge-refresh").addEventListener("click", (e) => attempt(load, e.currentTarget));
  byId("bridge-rotate").addEventListener("click", (e) => attempt(rotate, e.currentTarget));
  byId("bridge-defaults").addEventListener("click", (e) => attempt(restoreDefaults, e.currentTarget));
  refreshStatus();
}
