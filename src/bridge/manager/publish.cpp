// Publishing an article through the extension: the bridge's half of the publish road.
#include "bridge/manager/handle.hpp"

namespace postwren::bridge::manager {

Reply<std::vector<publishing::SyncResult>> ExtensionBridgeHandle::sync_article(PublishRequest request,
                                                                               std::stop_token stop) const {
  if (auto ready = wait_for_ready(timings().ready_wait, stop); !ready) return std::unexpected(std::move(ready.error()));
  if (auto supported = assert_platforms_supported(request.platform_ids); !supported) {
    return std::unexpected(std::move(supported.error()));
  }
  protocol::ServerMessage::SyncStart start;
  start.plugin_scripts = plugin_script_shas(request.platform_ids);
  start.article = std::move(request.article);
  start.platform_ids = std::move(request.platform_ids);
  start.draft_only = request.draft_only;
  start.action = std::move(request.action);
  start.page_debug = request.page_debug;
  start.platform_publish_configs = std::move(request.platform_publish_configs);
  start.platform_articles = std::move(request.platform_articles);
  return run_sync_job(std::move(start), std::move(stop));
}

}  // namespace postwren::bridge::manager
