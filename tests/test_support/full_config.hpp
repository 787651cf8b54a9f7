// A settings record with every member, nested ones included, away from its default,
// so that a round trip or a layout check leaves no member unexercised.
#pragma once

#include "base/json/value.hpp"
#include "infra/config/app_config.hpp"

namespace postwren::test_support {

// Builds one settings record in memory by assigning its members in turn, picking values that a
// careless conversion would change: integer extremes, a duplicate, a negative number and nested
// nulls. Nothing is read from disk, so the paths need not exist.
inline infra::config::AppConfig full_config() {
  namespace config = infra::config;
  using base::json::Value;
  config::AppConfig cfg;
  cfg.workspace_dir = "/home/me/Articles";
  cfg.chrome_path = "/usr/bin/chromium";
  cfg.chrome_user_data_dir = "/home/me/.config/chromium";
  cfg.chrome_headless = true;
  cfg.browser_engine = infra::config::BrowserEngine::Edge;
  cfg.language = "zh-CN";
  // The largest 32-bit unsigned value; a signed 32-bit step on the way would not hold it.
  cfg.sync_concurrency = 4294967295u;
  // 2^64 - 1, which a double cannot hold: it would round to 2^64, so a number passed through
  // floating point shows up.
  cfg.history_limit = 18446744073709551615ull;
  // The repeated entry shows whether a list is kept as it stands or reduced to a set.
  cfg.disabled_platforms = {"weibo", "weibo"};
  cfg.platform_auth_check_interval = "6h";
  cfg.platform_auth_last_checked_at = -1;
  cfg.platform_auth_cache["zhihu"] = {true, "me", "42", "a.png", "expired"};
  cfg.editor = {"code", "mobile", "document", false, "night", "serif", "18px", "#000000", "monokai",
                true,   true,     false,      false, true,    true,    "grid", true,      "p { margin: 0 }"};
  cfg.image_bed = {"r2",  "me/img", "main", "gh", true, "hz", "ob",  "oid", "osecret", "op", "oh", false,
                   "cid", "ckey",   "cb",   "cr", "cp", "ch", "acc", "ak",  "sk",      "rb", "rp", "rd"};
  // 0.25 is exact in binary, so widening the float to a double and back leaves it equal.
  cfg.ai = {"openai", "https://ai.example.test/v1", "m-1", "ai key", 0.25f, 2048};
  cfg.workspace_sync = {"github", "me/articles", "drafts", "gh token", true};
  cfg.ui_theme = {"dusk", config::CustomThemeTokens{"#fff", "#111", "#eee", 4, "sans"}};
  cfg.bridge = {8080, "bridge token", true};
  config::PlatformPublishOverride publish;
  // The parse results are dereferenced unchecked, so these literals must remain valid JSON.
  publish.form = *base::json::parse_value(R"({"a": {"x": 1}, "b": [true]})");
  publish.selectors = Value::object();
  publish.flows = "any";
  publish.steps = std::vector<Value>{Value::object(), Value(3)};
  publish.schema_enum_patch = *base::json::parse_value(R"([1, "x"])");
  publish.version = 7;
  publish.enabled_ai_scenes = std::vector<std::string>{"title", "summary"};
  // A key holding null differs from an absent key, and 0 from null; a writer that drops either is
  // caught.
  publish.custom_ai_scenes = std::vector<Value>{*base::json::parse_value(R"({"k": null, "z": 0})")};
  cfg.platform_publish["zhihu"] = publish;
  cfg.platform_ai_drafts = *base::json::parse_value(R"({"b": [1], "a": null})");
  return cfg;
}

}  // namespace postwren::test_support
