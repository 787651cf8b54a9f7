// Platform plugins: the installed ones (enable, auto-update, reinstall, uninstall), the
// official catalog (install), and installing by package name, tarball address or
// from a local folder. The catalog is fetched only when asked for: it comes from the
// network.
import { invoke } from "../ipc.js";
import { byId, el, fill } from "../dom.js";
import { attempt, inform } from "../ui.js";
import { onLanguageChange, t } from "../lib/i18n.js";

const ui = {
  installed: byId("plugin-list"),
  catalog: byId("catalog-list"),
  state: byId("plugin-state"),
};

let installed = [];
let catalog = null; // the official catalog's plugins, once loaded

function sourceText(source) {
  if (source.type === "npm") return t("plugins.fromPackage", { package: source.spec });
  if (source.type === "tarball") {
    return source.official ? t("plugins.official") : t("plugins.fromTarball", { url: source.url });
  }
  return t("plugins.fromFolder", { path: source.path });
}

function renderInstalled() {
  if (installed.length === 0) {
    fill(ui.installed, el("li", { class: "muted", text: t("plugins.none") }));
    return;
  }
  fill(ui.installed, installed.map((p) => el("li", { class: "record row", dataset: { plugin: p.id } },
    el("strong", { text: p.name }),
    el("span", { class: "mono small", text: `${p.id} ${p.version} · ${sourceText(p.source)}` }),
    el("span", { class: "spacer" }),
    el("label", { class: "check" }, el("input", {
      type: "checkbox",
      checked: p.enabled,
      onchange: (e) => attempt(() => toggle(p, e.currentTarget.checked), e.currentTarget, `plugin:${p.id}`),
    }), t("common.enabled")),
    el("label", { class: "check" }, el("input", {
      type: "checkbox",
      checked: p.autoUpdate,
      onchange: (e) => attempt(() => setAutoUpdate(p, e.currentTarget.checked), e.currentTarget, `plugin:${p.id}`),
    }), t("plugins.autoUpdate")),
    el("button", {
      type: "button",
      class: "small",
      onclick: (e) => attempt(() => reinstall(p), e.currentTarget, `plugin:${p.id}`),
    }, t("plugins.reinstall")),
    el("button", {
      type: "button",
      class: "small danger",
      onclick: (e) => attempt(() => uninstall(p), e.currentTarget, `plugin:${p.id}`),
    }, t("plugins.uninstall")))));
}

export async function load() {
  installed = await invoke("plugin_list");
  renderInstalled();
}

async function toggle(plugin, enabled) {
  await invoke("plugin_toggle", { pluginId: plugin.id, enabled });
  await load();
}

async function setAutoUpdate(plugin, autoUpdate) {
  await invoke("plugin_set_auto_update", { pluginId: plugin.id, autoUpdate });
  await load();
}

async function reinstall(plugin) {
  const result = await invoke("plugin_reinit", { pluginId: plugin.id, localDir: null });
  ui.state.textContent = result?.reloadWarning ?? t("plugins.reinstalled", { id: plugin.id });
  await load();
}

async function uninstall(plugin) {
  await invoke("plugin_uninstall", { pluginId: plugin.id });
  inform(t("plugins.uninstalled", { name: plugin.name }));
  await load();
}

// What an install command gives: the plugin, with a warning when the extension could
// not reload it.
async function showInstalled(result) {
  const plugin = result.plugin ?? result;
  const { id, version } = plugin;
  ui.state.textContent = result.reloadWarning
    ? t("plugins.installedWarning", { id, version, warning: result.reloadWarning })
    : t("plugins.installedOne", { id, version });
  await load();
}

async function loadCatalog() {
  catalog = (await invoke("fetch_official_plugins_manifest")).plugins;
  renderCatalog();
}

function renderCatalog() {
  if (!catalog) return;
  const have = new Map(installed.map((p) => [p.id, p.version]));
  fill(ui.catalog, catalog.map((entry) => el("li", { class: "record row" },
    el("strong", { text: entry.name }),
    el("span", { class: "mono small", text: `${entry.id} ${entry.version}` }),
    el("span", { class: "muted small",
      text: have.has(entry.id) ? t("plugins.installedVersion", { version: have.get(entry.id) }) : "" }),
    el("span", { class: "spacer" }),
    el("button", {
      type: "button",
      class: "small",
      onclick: (e) => attempt(async () => showInstalled(
        await invoke("plugin_install_from_official", { pluginId: entry.id, autoUpdate: true })),
      e.currentTarget, `plugin:${entry.id}`),
    }, t(have.has(entry.id) ? "plugins.installAgain" : "plugins.install")))));
}

async function updateAll() {
  const outcomes = await invoke("plugin_update_official", { pluginIds: null });
  const failed = outcomes.filter((o) => !o.success);
  ui.state.textContent = outcomes.length === 0 ? t("plugins.nothingToUpdate") :
    t("plugins.updated", { updated: outcomes.length - failed.length, total: outcomes.length });
  await load();
  if (failed.length) throw new Error(failed.map((o) => `${o.pluginId}: ${o.error}`).join("; "));
}

function onSubmit(formId, inputId, command, key) {
  byId(formId).addEventListener("submit", (e) => {
    e.preventDefault();
    const value = byId(inputId).value.trim();
    if (!value) return;
    attempt(async () => {
      await showInstalled(await invoke(command, { [key]: value }));
      byId(inputId).value = "";
    }, e.submitter, formId);
  });
}

export function init() {
  byId("catalog-load").addEventListener("click", (e) => attempt(loadCatalog, e.currentTarget));
  byId("plugin-update-all").addEventListener("click", (e) => attempt(updateAll, e.currentTarget));
  onSubmit("plugin-spec-form", "plugin-spec", "plugin_install", "packageSpec");
  onSubmit("plugin-dir-form", "plugin-dir", "plugin_install_from_local_dir", "localDir");
  onLanguageChange(renderCatalog);
}
