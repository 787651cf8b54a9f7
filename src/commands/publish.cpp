/*
 * Publishes one article to a mixed set of targets and records the run. sync_article turns the
 * request into a run, filling a gap from the settings; do_sync_article splits the ids, sends the
 * bridge targets as one job, then goes through the blog accounts one by one. The accounts are read
 * first and the records written last. A blog that fails gives a failed result beside the others,
 * while a bridge failure ends the command.
 */
#include "commands/publish.hpp"

#include <map>

#include "base/log.hpp"
#include "commands/state.hpp"
#include "infra/accounts.hpp"
#include "infra/audit.hpp"
#include "infra/publish_history.hpp"

namespace postwren::commands::publish {

namespace {

namespace cms = postwren::publish::cms;
using AccountsById = std::map<std::string, infra::accounts::AccountStore::Checked, std::less<>>;

constexpr std::string_view kLogTarget = "postwren_lib::commands::publish";

bool page_debug_setting(AppState& state) {
  auto config = state.config.lock();
  // A settings mutex that cannot be locked counts as debugging off, so publishing goes on.
  return config && (*config)->bridge.page_debug;
}

// Of two stored accounts with one id the later wins.
std::expected<AccountsById, std::string> accounts_by_id(AppState& state) {
  auto listed = state.accounts.list_checked();
  if (!listed) return std::unexpected(listed.error().message());
  AccountsById accounts;
  for (auto& entry : *listed) {
    std::string id = entry.account.id;
    accounts.insert_or_assign(std::move(id), std::move(entry));
  }
  return accounts;
}

// A refusal for one account, shaped as a result so that the other targets still run.
SyncResult account_failure(const std::string& platform_id, bool draft_only, std::string error) {
  SyncResult result;
  result.platform = platform_id;
  result.draft_only = draft_only;
  result.error = std::move(error);
  return result;
}

SyncResult publish_to_account(const AccountsById& accounts, const std::string& platform_id, const SyncRun& run,
                              const cms::ClientOptions& options,
                              const postwren::publish::RunningPublishes::Run& in_progress) {
  // The transparent comparator lets the view serve as the key: "cms:blog" looks up "blog".
  auto found = accounts.find(std::string_view(platform_id).substr(postwren::publish::kCmsPrefix.size()));
  if (found == accounts.end()) return account_failure(platform_id, run.draft_only, "CMS 账户不存在");
  const auto& [account, password_error] = found->second;
  if (!account.enabled) return account_failure(platform_id, run.draft_only, "CMS 账户已禁用");
  // The stored form is no password: sent, it would leave the machine and count as a
  // failed login at the blog.
  if (password_error) return account_failure(platform_id, run.draft_only, password_error->message());
  auto article = postwren::publish::article_for_platform(run.article, platform_id, run.platform_articles);
  // The callback reads the cancel state at each call, so a cancel that arrives during the requests
  // can be seen.
  return cms::sync_to_cms(account, article, run.draft_only, options, [&] { return in_progress.cancelled(); });
}

// The history line and the audit event of a finished run. Both are records of what
// already happened: a failure is logged and the results still go back to the user.
void record_run(AppState& state, const postwren::publish::FinishedRun& run) {
  if (auto appended = infra::publish_history::append(state.app_data_dir, postwren::publish::history_record(run));
      !appended) {
    base::log::error(kLogTarget, "failed to append publish history: {}", appended.error().message());
  }

  // Reached even when the history line failed, as the two records do not depend on each other.
  auto db = state.db.lock();
  if (!db) {
    base::log::error(kLogTarget, "failed to record audit event sync: {}", db.error().message());
    return;
  }
  if (auto recorded = infra::audit::record(**db, postwren::publish::audit_event(run)); !recorded) {
    base::log::error(kLogTarget, "failed to record audit event sync: {}", recorded.error().message());
  }
}

}  // namespace

std::expected<std::vector<SyncResult>, std::string> sync_article(AppState& state, ArticleInput article,
                                                                 std::vector<std::string> platform_ids,
                                                                 std::optional<SyncOptions> options,
                                                                 const cms::ClientOptions& cms) {
  SyncRun run;
  run.started_at = base::timestamp::now();
  SyncOptions given = std::move(options).value_or(SyncOptions{});
  run.article = std::move(article);
  run.platform_ids = std::move(platform_ids);
  // Needs the options whole, so it comes before their members are moved out below.
  run.draft_only = postwren::publish::draft_only(given);
  // An explicit value wins, false included; the settings are consulted only when none was given.
  run.page_debug = given.page_debug ? *given.page_debug : page_debug_setting(state);
  run.action = std::move(given.action);
  run.platform_publish_configs = std::move(given.platform_publish_configs);
  run.platform_articles = std::move(given.platform_articles);
  return do_sync_article(state, run, cms);
}

std::expected<std::vector<SyncResult>, std::string> do_sync_article(AppState& state, const SyncRun& run,
                                                                    const cms::ClientOptions& cms) {
  // From here on a cancel reaches the blog requests too.
  const postwren::publish::RunningPublishes::Run in_progress(state.publish_runs);
  const auto split = postwren::publish::split_platform_ids(run.platform_ids);
  // Read before anything is published, so that a damaged account file publishes nothing.
  AccountsById accounts;
  // A run without blog targets does not read the accounts, so a damaged account file cannot stop
  // it.
  if (!split.cms_ids.empty()) {
    auto read = accounts_by_id(state);
    if (!read) return std::unexpected(std::move(read.error()));
    accounts = std::move(*read);
  }

  std::vector<SyncResult> results;
  if (!split.bridge_ids.empty()) {
    infra::publishing::PublishJob job = run;
    // The job is a copy with its ids narrowed; run keeps the full list for the record below.
    job.platform_ids = split.bridge_ids;
    auto published = state.bridge->sync_article(std::move(job));
    // Returns before any blog is contacted and before the run is recorded.
    if (!published) return std::unexpected(std::move(published.error()));
    results = std::move(*published);
  }
  // Blog results follow the bridge results whatever order was asked for: for "cms:a" and "x" the
  // answer is x, then cms:a.
  for (const auto& id : split.cms_ids) results.push_back(publish_to_account(accounts, id, run, cms, in_progress));

  record_run(state, postwren::publish::FinishedRun{run.article, run.platform_ids, results, run.started_at,
                                                   base::timestamp::now()});
  return results;
}

std::expected<void, std::string> cancel_sync(AppState& state) {
  // Two separate cancels: the bridge's job, and the runs registered by do_sync_article, which the
  // blog requests watch. Success comes back even when nothing was running.
  state.bridge->cancel_sync_job();
  state.publish_runs.cancel_all();
  return {};
}

}  // namespace postwren::commands::publish
