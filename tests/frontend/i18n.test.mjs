// The page's text tables and the rule that picks the interface language.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";

import { TABLES, currentLanguage, normalizeLanguage, onLanguageChange, setLanguage, t }
  from "../../frontend/lib/i18n.js";

const en = TABLES.en;
const LANGUAGES = ["en", "zh-CN", "zh-HK", "zh-TW", "fr", "de", "ja", "ko", "ru"];

const placeholders = (text) => [...new Set(text.match(/\{\w+\}/g) ?? [])].sort();
// A text's forms: the text itself, or each plural form of a counted text.
const forms = (text) => (typeof text === "string" ? [text] : Object.values(text));

test("the nine languages of the menus each have a table", () => {
  assert.deepEqual(Object.keys(TABLES).sort(), [...LANGUAGES].sort());
  assert.equal(TABLES["zh-HK"], TABLES["zh-TW"]);
  assert.notEqual(TABLES["zh-CN"], TABLES["zh-TW"]);
});

test("every table holds the English keys, no other, with the same placeholders", () => {
  for (const language of LANGUAGES) {
    const table = TABLES[language];
    assert.deepEqual(Object.keys(table).filter((key) => !(key in en)), [], `${language}: keys English lacks`);
    assert.deepEqual(Object.keys(en).filter((key) => !(key in table)), [], `${language}: keys missing`);
    for (const [key, text] of Object.entries(en)) {
      const wanted = placeholders(forms(text)[0]);
      for (const form of forms(table[key])) {
        assert.equal(typeof form, "string", `${language} ${key}`);
        assert.ok(form.trim(), `${language} ${key} is empty`);
        assert.deepEqual(placeholders(form), wanted, `${language} ${key}: ${form}`);
      }
    }
  }
});

test("a counted text has every plural form of its language, and only counted texts have forms", () => {
  for (const language of LANGUAGES) {
    const categories = new Intl.PluralRules(language).resolvedOptions().pluralCategories;
    for (const [key, text] of Object.entries(TABLES[language])) {
      assert.equal(typeof text, typeof en[key], `${language} ${key}`);
      if (typeof text === "string") continue;
      assert.deepEqual(Object.keys(text).sort(), [...categories].sort(), `${language} ${key}`);
      assert.ok(placeholders(text.other).includes("{count}"), `${language} ${key} shows its count`);
    }
  }
});

// Every key the page's code and markup name is in the English table: a key misspelt in
// a view would show as the key itself.
test("every key the page names is in the tables", () => {
  const frontend = new URL("../../frontend/", import.meta.url);
  const sources = readdirSync(frontend, { recursive: true })
    .filter((name) => /\.(js|html)$/.test(name) && !name.startsWith("vendor") && !name.startsWith("i18n"));
  // Keys are named in calls of t(), in the markup, and as strings handed to t() later:
  // every string of the form "group.name" whose group is one of the tables'.
  const groups = new Set(Object.keys(en).map((key) => key.split(".")[0]));
  const named = new Set();
  for (const name of sources) {
    const text = readFileSync(new URL(name, frontend), "utf8");
    for (const [, key, group] of text.matchAll(/"(([a-z]+)\.[a-zA-Z]+)"/g)) if (groups.has(group)) named.add(key);
  }
  assert.ok(named.size > 100, `only ${named.size} keys found`);
  assert.deepEqual([...named].filter((key) => !(key in en)), []);
});

test("the setting names the language as the menus read it", () => {
  const cases = [
    // [setting, language]
    ["zh-CN", "zh-CN"],
    ["zh", "zh-CN"],
    ["zh_CN", "zh-CN"],
    ["zh-Hans-CN", "zh-CN"],
    ["zh-HK", "zh-HK"],
    ["zh_HK", "zh-HK"],
    ["zh-Hant", "zh-TW"],
    ["zh-Hant-TW", "zh-TW"],
    ["de", "de"],
    ["de-AT", "de"],
    ["ru_RU", "ru"],
    ["ja", "ja"],
    ["ko-KR", "ko"],
    ["fr-CA", "fr"],
    ["en-GB", "en"],
    // Only the exact Chinese forms name a Chinese language; unknown tags are English.
    ["zh-SG", "en"],
    ["zh-cn", "en"],
    ["pt-BR", "en"],
    ["x", "en"],
    ["DE", "en"],
    // Nothing named, or no language of the menus: English, as the menus have it (the back
    // end fills in the system's language where the settings have none).
    ["", "en"],
    [null, "en"],
    [undefined, "en"],
  ];
  for (const [setting, language] of cases) assert.equal(normalizeLanguage(setting), language, `${setting}`);
  assert.equal(normalizeLanguage("fr_FR"), "fr");
});

test("t() speaks the language set, fills its placeholders and counts", (context) => {
  context.after(() => setLanguage("en"));
  assert.equal(currentLanguage(), "en");
  assert.equal(t("nav.settings"), "Settings");
  assert.equal(t("lists.cannotOpen", { name: "a.md", reason: "gone" }), "a.md cannot be opened: gone.");
  assert.equal(t("publish.running", { count: 1 }), "Publishing to 1 platform…");
  assert.equal(t("publish.running", { count: 3 }), "Publishing to 3 platforms…");
  // A value missing leaves its placeholder; a value holding braces is not read again.
  assert.equal(t("publish.to"), "Publish to {name}");
  assert.equal(t("publish.to", { name: "{title}" }), "Publish to {title}");

  const heard = [];
  onLanguageChange((language) => heard.push(language));
  setLanguage("ru");
  assert.equal(t("nav.settings"), "Настройки");
  assert.equal(t("publish.running", { count: 21 }), "Публикация на 21 площадке…");
  assert.equal(t("publish.running", { count: 3 }), "Публикация на 3 площадках…");
  setLanguage("ru");
  setLanguage("zh-HK");
  assert.equal(t("common.save"), "儲存");
  // A language without a table is English.
  setLanguage("tlh");
  assert.equal(currentLanguage(), "en");
  assert.equal(t("nav.settings"), "Settings");
  assert.deepEqual(heard, ["ru", "zh-HK", "en"]);
});
