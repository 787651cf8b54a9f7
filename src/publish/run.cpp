/*
 * Prepares a publish run and records its end. Before the run, the options are read from JSON and
 * settle whether posts are drafts, and the platform ids are split and matched to their articles.
 * Afterwards history_record and audit_event each turn a FinishedRun into a record, converting the
 * results alike so that both carry the same overall status. FinishedRun refers to the article, ids
 * and results without owning them, so these must live until both are made.
 */
#include "publish/run.hpp"

#include <algorithm>

#include "base/json/form.hpp"
#include "base/random.hpp"
#include "base/utf8.hpp"
#include "infra/audit_actions.hpp"

namespace postwren::publish {

namespace {

std::vector<infra::publish_history::PlatformSyncResult> platform_results(const std::vector<SyncResult>& results) {
  std::vector<infra::publish_history::PlatformSyncResult> out;
  out.reserve(results.size());
  // The braces fill PlatformSyncResult by position, so the values must follow its field order;
  // draft_only is not carried over.
  for (const auto& r : results) out.push_back({r.platform, r.success, r.post_id, r.post_url, r.error, r.message});
  return out;
}

// ["a", "b"]: each id quoted, with quotes, backslashes and control characters escaped.
std::string quoted_list(const std::vector<std::string>& ids) {
  std::string out = "[";
  for (const auto& id : ids) {
    // The opening bracket is the one character present before the first id.
    if (out.size() > 1) out += ", ";
    out += base::utf8::debug_quoted(id);
  }
  return out + "]";
}

}  // namespace

// An action that is present decides alone: "draft" beats a publishMode of "publish", and "Publish"
// with a capital still means a draft.
bool draft_only(const SyncOptions& options) { return options.action.value_or(options.publish_mode) != "publish"; }

bool is_cms_id(std::string_view platform_id) { return platform_id.starts_with(kCmsPrefix); }

PlatformSplit split_platform_ids(const std::vector<std::string>& platform_ids) {
  PlatformSplit split;
  for (const auto& id : platform_ids) (is_cms_id(id) ? split.cms_ids : split.bridge_ids).push_back(id);
  return split;
}

ArticleInput article_for_platform(const ArticleInput& article, const std::string& platform_id,
                                  const std::optional<Value>& platform_articles) {
  if (platform_articles && platform_articles->is_object()) {
    auto entry = platform_articles->find(platform_id);
    if (entry != platform_articles->end()) {
      // An entry that cannot be read is passed over without an error, and the platform gets the
      // shared article.
      if (auto own = base::json::read_value<ArticleInput>(*entry)) return std::move(*own);
    }
  }
  return article;
}

infra::publish_history::SyncHistoryRecord history_record(const FinishedRun& run) {
  infra::publish_history::SyncHistoryRecord record;
  record.id = base::random::uuid_v4();
  record.started_at = run.started_at;
  record.finished_at = run.finished_at;
  record.article_title = run.article.title;
  record.platforms = run.platform_ids;
  record.results = platform_results(run.results);
  record.overall_status = infra::publish_history::overall_status(record.results);
  return record;
}

infra::audit::NewAuditEvent audit_event(const FinishedRun& run) {
  const auto succeeded =
      std::count_if(run.results.begin(), run.results.end(), [](const SyncResult& r) { return r.success; });
  infra::audit::NewAuditEvent event;
  event.actor = "user";
  event.action = infra::audit::actions::kPublishArticle.name;
  event.resource_type = infra::audit::actions::kPublishArticle.resource_type;
  event.resource_id = run.article.title;
  event.status = infra::publish_history::overall_status(platform_results(run.results));
  // The total counts results, not ids: three ids with two results, one of them successful, read
  // success=1/2.
  event.details = "platforms=" + quoted_list(run.platform_ids) + ", success=" + std::to_string(succeeded) + "/" +
                  std::to_string(run.results.size());
  return event;
}

}  // namespace postwren::publish

namespace postwren::base::json {

Result<publish::SyncOptions> Reader<publish::SyncOptions>::read(const Node& node) {
  using O = publish::SyncOptions;
  // Built once, on the first read. The calls follow the order of the struct's fields, which is the
  // order the array form uses.
  static const base::json::Form<O> form =
      std::move(base::json::Form<O>("SyncOptions")
                    .defaulted("publishMode", &O::publish_mode)
                    .optional_defaulted("action", &O::action)
                    .optional_defaulted("pageDebug", &O::page_debug)
                    .optional_defaulted("platformPublishConfigs", &O::platform_publish_configs)
                    .optional_defaulted("platformArticles", &O::platform_articles));
  return form.read(node);
}

}  // namespace postwren::base::json
