// The publishing records that travel between the front end, the publish command and
// the browser extension: the article handed over, each platform's outcome, a progress
// report of a running job, and a platform's login state.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "infra/json/read.hpp"
#include "infra/json/value.hpp"
#include "infra/json/write.hpp"

namespace postwren::sync {

using infra::json::Value;

struct ArticleInput {
  std::string title;
  std::string markdown;
  std::optional<std::string> html;
  std::optional<std::string> cover;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> category;
  std::optional<std::string> summary;

  friend bool operator==(const ArticleInput&, const ArticleInput&) = default;
};

struct SyncResult {
  std::string platform;
  bool success = false;
  std::optional<std::string> post_id;
  std::optional<std::string> post_url;
  std::optional<bool> draft_only;
  std::optional<std::string> error;
  std::optional<std::string> message;
  // Platform-specific data passed through untouched; never null.
  std::optional<Value> extra;

  friend bool operator==(const SyncResult&, const SyncResult&) = default;
};

struct SyncProgress {
  std::string platform;
  std::string stage;
  std::string message;
};

// One publish target of the platform list: an enabled plugin or a CMS account.
struct PlatformMeta {
  std::string id;
  std::string name;
  std::string icon;
  std::string homepage;
  std::vector<std::string> capabilities;
  // "plugin" or "cms"; the key is left out when absent.
  std::optional<std::string> source;

  friend bool operator==(const PlatformMeta&, const PlatformMeta&) = default;
};

// The login state of one platform.
struct AuthResult {
  bool is_authenticated = false;
  std::optional<std::string> username;
  std::optional<std::string> user_id;
  std::optional<std::string> avatar;
  std::optional<std::string> error;

  friend bool operator==(const AuthResult&, const AuthResult&) = default;
};

// Writers: keys in field order, absent values as null, except `extra` and a platform's
// `source`, which are left out when absent.
Value to_json(const ArticleInput& article);
Value to_json(const SyncResult& result);
Value to_json(const SyncProgress& progress);
Value to_json(const AuthResult& result);
Value to_json(const PlatformMeta& platform);

}  // namespace postwren::sync

namespace postwren::infra::json {

// Object form or array form (7 elements for ArticleInput; 7 or 8 for SyncResult).
template <>
struct Reader<sync::ArticleInput> {
  static Result<sync::ArticleInput> read(const Node& node);
};

template <>
struct Reader<sync::SyncResult> {
  static Result<sync::SyncResult> read(const Node& node);
};

// A command's results are written as the front end reads them.
template <>
struct Writer<sync::SyncResult> {
  static Value write(const sync::SyncResult& result) { return sync::to_json(result); }
};

}  // namespace postwren::infra::json
