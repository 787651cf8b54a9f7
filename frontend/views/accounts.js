// Self-hosted blog accounts: the list, a form to add or edit one, remove. Passwords
// are never shown; the form holds one only while an account is edited.
import { invoke } from "../ipc.js";
import { byId, el, fill } from "../dom.js";
import { attempt, inform } from "../ui.js";
import { onLanguageChange, t } from "../lib/i18n.js";

const form = {
  root: byId("account-form"),
  id: byId("account-id"),
  name: byId("account-name"),
  type: byId("account-type"),
  endpoint: byId("account-endpoint"),
  username: byId("account-username"),
  password: byId("account-password"),
  blogId: byId("account-blog-id"),
  enabled: byId("account-enabled"),
};
const list = byId("account-list");

function edit(account) {
  form.id.value = account?.id ?? "";
  form.name.value = account?.name ?? "";
  form.type.value = account?.type ?? "wordpress";
  form.endpoint.value = account?.endpoint ?? "";
  form.username.value = account?.username ?? "";
  form.password.value = account?.password ?? "";
  form.blogId.value = account?.blogId ?? "";
  form.enabled.checked = account?.enabled ?? true;
  labelSave();
}

// The form saves the account it holds, or adds a new one.
function labelSave() {
  byId("account-save").textContent = t(form.id.value ? "accounts.saveChanges" : "accounts.add");
}

function fromForm() {
  return {
    id: form.id.value || crypto.randomUUID(),
    name: form.name.value.trim(),
    type: form.type.value.trim(),
    endpoint: form.endpoint.value.trim(),
    username: form.username.value,
    password: form.password.value,
    blogId: form.blogId.value.trim() || null,
    enabled: form.enabled.checked,
  };
}

export async function load() {
  const accounts = await invoke("list_accounts");
  if (accounts.length === 0) {
    fill(list, el("li", { class: "muted", text: t("accounts.none") }));
    return;
  }
  fill(list, accounts.map((a) => el("li", { class: "record row", dataset: { account: a.id } },
    el("strong", { text: a.name }),
    el("span", { class: "mono small", text: `${a.type} · ${a.endpoint} · ${a.username}` }),
    a.enabled ? null : el("span", { class: "muted", text: t("accounts.disabled") }),
    el("span", { class: "spacer" }),
    el("button", { type: "button", class: "small", onclick: () => edit(a) }, t("accounts.edit")),
    el("button", {
      type: "button",
      class: "small danger",
      onclick: (e) => attempt(() => remove(a), e.currentTarget, `account:${a.id}`),
    }, t("accounts.remove")))));
}

async function save() {
  const account = fromForm();
  await invoke("save_account", { account });
  inform(t("accounts.saved", { name: account.name }));
  edit(null);
  await load();
}

async function remove(account) {
  await invoke("delete_account", { id: account.id });
  if (form.id.value === account.id) edit(null);
  inform(t("accounts.removed", { name: account.name }));
  await load();
}

export function init() {
  form.root.addEventListener("submit", (e) => {
    e.preventDefault();
    attempt(save, e.submitter, "account-form");
  });
  byId("account-reset").addEventListener("click", () => edit(null));
  edit(null);
  onLanguageChange(labelSave);
}
