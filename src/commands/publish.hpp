// The publish command: one article to many platforms in one call. Ids "cms:" + an
// account id are self-hosted blogs published to directly over metaWeblog, one after
// another; every other id goes to the browser extension as one job. The results come
// back merged (the extension's first, then one per CMS id in order), and each run
// leaves one line in the publish history and one "sync" event in the audit log.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/timestamp.hpp"
#include "infra/publishing.hpp"
#include "publish/cms.hpp"
#include "publish/records.hpp"
#include "publish/run.hpp"

namespace postwren::commands {
struct AppState;
}

namespace postwren::commands::publish {

using postwren::publish::ArticleInput;
using postwren::publish::SyncOptions;
using postwren::publish::SyncResult;

// One publish run as the command has worked it out: the job, with every platform id
// as given, and when it started.
struct SyncRun : infra::publishing::PublishJob {
  base::timestamp::Timestamp started_at;
};

// Works out the run from the options (the page-debug flag from the bridge settings
// when the options leave it out) and publishes it. `cms` sets the limits of the blog
// requests.
std::expected<std::vector<SyncResult>, std::string> sync_article(AppState& state, ArticleInput article,
                                                                 std::vector<std::string> platform_ids,
                                                                 std::optional<SyncOptions> options,
                                                                 const postwren::publish::cms::ClientOptions& cms);

// The publishing run. Fails, with nothing published or recorded, when the account
// file cannot be read (only read when there are CMS ids) or the extension's job
// fails; every blog's outcome, failures included, is a result of its own. An account
// whose password cannot be revealed fails with the account store's error, its blog
// not contacted.
std::expected<std::vector<SyncResult>, std::string> do_sync_article(AppState& state, const SyncRun& run,
                                                                    const postwren::publish::cms::ClientOptions& cms);

// Asks the extension to stop the running job, if there is one, and ends the blog
// requests of every run in progress: each one still waiting, or not yet sent, fails
// as cancelled; results already in are kept. Never waits.
std::expected<void, std::string> cancel_sync(AppState& state);

}  // namespace postwren::commands::publish
