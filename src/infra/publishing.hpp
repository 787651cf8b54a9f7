// The publishing records that travel between the front end, the publish command and
// the browser extension: the article handed over, each platform's outcome, a progress
// report of a running job, and a platform's login state.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/json/record_reader.hpp"
#include "base/json/text_writer.hpp"
#include "base/json/value.hpp"

namespace postwren::infra::publishing {

using base::json::Value;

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

// The login state of one platform.
struct AuthResult {
  bool is_authenticated = false;
  std::optional<std::string> username;
  std::optional<std::string> user_id;
  std::optional<std::string> avatar;
  std::optional<std::string> error;

  friend bool operator==(const AuthResult&, const AuthResult&) = default;
};

// One publish job: the article, the platforms it goes to and the job's options. The
// two per-platform values go to the extension untouched. The records of a job at
// each step (the publish run, the extension's "sync.start") extend this one.
struct PublishJob {
  ArticleInput article;
  std::vector<std::string> platform_ids;
  bool draft_only = false;
  std::optional<std::string> action;
  bool page_debug = false;
  std::optional<Value> platform_publish_configs;
  std::optional<Value> platform_articles;
};

// Writers: keys in field order, absent values as null, except `extra`, which is left
// out when absent.
Value to_value(const ArticleInput& article);
Value to_value(const SyncResult& result);
Value to_value(const SyncProgress& progress);
Value to_value(const AuthResult& result);

}  // namespace postwren::infra::publishing

namespace postwren::base::json {

// Object form or array form (7 elements for ArticleInput; 7 or 8 for SyncResult).
template <>
struct Reader<infra::publishing::ArticleInput> {
  static Result<infra::publishing::ArticleInput> read(const Node& node);
};

template <>
struct Reader<infra::publishing::SyncResult> {
  static Result<infra::publishing::SyncResult> read(const Node& node);
};

}  // namespace postwren::base::json
