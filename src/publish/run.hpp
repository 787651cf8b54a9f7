// The pieces of one publish run that need no running program: the options of a run,
// the split of platform ids between the extension and the CMS accounts, the article
// each platform receives, and the history record and audit event a finished run
// leaves.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/record_reader.hpp"
#include "base/json/value.hpp"
#include "base/timestamp.hpp"
#include "infra/audit.hpp"
#include "infra/publish_history.hpp"
#include "publish/records.hpp"

namespace postwren::publish {

// Ids that begin with exactly this name a CMS account; the rest is the account id.
inline constexpr std::string_view kCmsPrefix = "cms:";

// The options of a run, as the front end sends them.
struct SyncOptions {
  std::string publish_mode = "draft";
  std::optional<std::string> action;
  std::optional<bool> page_debug;
  // Handed to the extension untouched.
  std::optional<Value> platform_publish_configs;
  // Per-platform articles: platform id to ArticleInput.
  std::optional<Value> platform_articles;
};

// Drafts unless the effective mode (`action` when given, else `publishMode`) is
// exactly "publish".
bool draft_only(const SyncOptions& options);

bool is_cms_id(std::string_view platform_id);

// The platform ids in the user's order, each class keeping that order.
struct PlatformSplit {
  std::vector<std::string> bridge_ids;
  std::vector<std::string> cms_ids;
};
PlatformSplit split_platform_ids(const std::vector<std::string>& platform_ids);

// The article for one platform: the whole entry of `platform_articles` under the
// platform id when that is a readable ArticleInput, else a copy of `article`.
ArticleInput article_for_platform(const ArticleInput& article, const std::string& platform_id,
                                  const std::optional<Value>& platform_articles);

// A finished run: the article as the user gave it, the ids as given, the merged results.
struct FinishedRun {
  const ArticleInput& article;
  const std::vector<std::string>& platform_ids;
  const std::vector<SyncResult>& results;
  base::timestamp::Timestamp started_at;
  base::timestamp::Timestamp finished_at;
};

// One line of the publish history, with a new id.
infra::publish_history::SyncHistoryRecord history_record(const FinishedRun& run);

// The "sync" event of the audit log; its status is the run's overall status and its
// details read `platforms=["a", "b"], success=1/2`.
infra::audit::NewAuditEvent audit_event(const FinishedRun& run);

}  // namespace postwren::publish

namespace postwren::base::json {
// Object form or an array of up to five values in field order; missing values take
// their defaults.
template <>
struct Reader<publish::SyncOptions> {
  static Result<publish::SyncOptions> read(const Node& node);
};
}  // namespace postwren::base::json
