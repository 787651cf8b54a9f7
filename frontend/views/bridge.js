// The extension bridge: its status (kept current by "bridge:status"), the address and
// pairing token the extension needs, a new token, the default settings back.
import { invoke, listen } from "../ipc.js";
import { byId } from "../dom.js";
import { attempt, inform } from "../ui.js";
import { errorText } from "../lib/errors.js";
import { onLanguageChange, t } from "../lib/i18n.js";
import { BACKEND_READY, BRIDGE_STATUS } from "../lib/events.js";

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

// What the section shows: the last status, or why there is none; null before the first
// answer. Kept to be drawn again in another language.
let shown = null;

function show(status) {
  shown = { status };
  const connected = Boolean(status.connected);
  ui.state.textContent = t(connected ? "bridge.connected" : "bridge.waiting");
  ui.state.dataset.connected = String(connected);
  ui.badge.dataset.connected = String(connected);
  ui.badge.textContent = t(connected ? "bridge.connected" : "bridge.noExtension");
  ui.port.textContent = status.port ? `127.0.0.1:${status.port}` : t("bridge.notListening");
  ui.extension.textContent = status.extVersion ?? "—";
  ui.adapter.textContent = status.adapterReady ? t("bridge.ready", { session: status.session })
    : String(status.session ?? "—");
  ui.error.textContent = status.listenError ?? "";
}

function showError(error) {
  shown = { error };
  ui.state.textContent = t("bridge.unavailable");
  ui.state.dataset.connected = "false";
  ui.error.textContent = errorText(error);
}

function showAgain() {
  if (!shown) ui.state.textContent = t("bridge.checking");
  else if (shown.status) show(shown.status);
  else showError(shown.error);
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
  inform(t("bridge.tokenChanged"));
}

async function restoreDefaults() {
  await invoke("bridge_restore_defaults");
  await load();
  inform(t("bridge.defaultsBack"));
}

export function init() {
  listen(BRIDGE_STATUS, show);
  onLanguageChange(showAgain);
  showAgain();
  listen(BACKEND_READY, refreshStatus);
  byId("bridge-refresh").addEventListener("click", (e) => attempt(load, e.currentTarget));
  byId("bridge-rotate").addEventListener("click", (e) => attempt(rotate, e.currentTarget));
  byId("bridge-defaults").addEventListener("click", (e) => attempt(restoreDefaults, e.currentTarget));
  refreshStatus();
}
