// Publishing an article through the extension: the bridge's half of the publish road.
#include "bridge/manager/core.hpp"

namespace postwren::bridge::manager {

Reply<std::vector<infra::publishing::SyncResult>> Core::sync_article(infra::publishing::PublishJob job,
                                                                     std::stop_token stop) {
  if (auto ready = wait_for_ready(options_.timings.ready_wait, stop); !ready) {
    return std::unexpected(std::move(ready.error()));
  }
  if (auto supported = assert_platforms_supported(job.platform_ids); !supported) {
    return std::unexpected(std::move(supported.error()));
  }
  auto scripts = plugin_script_shas(job.platform_ids);
  // The job id is given when the job is sent.
  protocol::ServerMessage::SyncStart start{std::move(job), {}, std::move(scripts)};
  return run_sync_job(std::move(start), std::move(stop));
}

}  // namespace postwren::bridge::manager
