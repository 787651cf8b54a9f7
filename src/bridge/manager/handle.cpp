#include "bridge/manager/handle.hpp"

#include "bridge/adapter_stub.hpp"
#include "bridge/html/html_markdown.hpp"
#include "bridge/manager/core.hpp"
#include "postwren/build_settings.hpp"

namespace postwren::bridge::manager {

namespace {

// Stops the bridge's threads from the thread that drops the last outside handle, so
// the shared record is never destroyed on one of those threads.
class KeepRunning {
 public:
  explicit KeepRunning(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  KeepRunning(const KeepRunning&) = delete;
  KeepRunning& operator=(const KeepRunning&) = delete;
  ~KeepRunning() { core_->shutdown(); }

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace

ExtensionBridgeHandle ExtensionBridgeHandle::create(std::uint16_t port, std::string_view token,
                                                    BridgeOptions options) {
  auto core = std::make_shared<Core>(port, token, std::move(options));
  auto keep = std::make_shared<KeepRunning>(core);
  return ExtensionBridgeHandle(std::move(core), std::move(keep));
}

ExtensionBridgeHandle ExtensionBridgeHandle::borrow(std::shared_ptr<Core> core) {
  return ExtensionBridgeHandle(std::move(core), nullptr);
}

std::expected<void, std::string> ExtensionBridgeHandle::start(platform::shell::AppHandle app) const {
  return core_->start(std::move(app));
}
std::expected<void, std::string> ExtensionBridgeHandle::restart_listener() const { return core_->restart_listener(); }
void ExtensionBridgeHandle::shutdown() const { core_->shutdown(); }
std::expected<void, std::string> ExtensionBridgeHandle::apply_config(std::uint16_t port, std::string_view token) const {
  return core_->apply_config(port, token);
}
BridgeStatus ExtensionBridgeHandle::status() const { return core_->status(); }
PairingInfo ExtensionBridgeHandle::pairing_info() const { return core_->pairing_info(); }
PairingInfo ExtensionBridgeHandle::rotate_token() const { return core_->rotate_token(); }
Reply<PairingInfo> ExtensionBridgeHandle::restore_defaults() const {
  if (auto applied = core_->apply_config(kDefaultPort, build::kDefaultPairingToken); !applied) {
    return std::unexpected(std::move(applied.error()));
  }
  return core_->pairing_info();
}
void ExtensionBridgeHandle::emit_status() const { core_->emit_status(); }
void ExtensionBridgeHandle::request_extension_nudge() const { core_->request_extension_nudge(); }
const std::string& ExtensionBridgeHandle::adapter_bundle_sha256() { return adapter_stub::sha256(); }

Reply<BridgeStatus> ExtensionBridgeHandle::wait_for_ready(milliseconds limit, std::stop_token stop) const {
  return core_->wait_for_ready(limit, std::move(stop));
}
Reply<BridgeStatus> ExtensionBridgeHandle::require_ready() const { return core_->require_ready(); }
std::expected<void, std::string> ExtensionBridgeHandle::assert_platforms_supported(
    const std::vector<std::string>& platform_ids) const {
  return core_->assert_platforms_supported(platform_ids);
}
std::optional<protocol::PluginScripts> ExtensionBridgeHandle::plugin_script_shas(
    const std::vector<std::string>& platform_ids) const {
  return core_->plugin_script_shas(platform_ids);
}

Reply<AuthResults> ExtensionBridgeHandle::check_auth(std::vector<std::string> platform_ids,
                                                     std::stop_token stop) const {
  return core_->check_auth(std::move(platform_ids), std::move(stop));
}
Reply<std::vector<infra::publishing::SyncResult>> ExtensionBridgeHandle::run_sync_job(protocol::ServerMessage::SyncStart start,
                                                                               std::stop_token stop) const {
  return core_->run_sync_job(std::move(start), std::move(stop));
}
void ExtensionBridgeHandle::cancel_sync_job() const { core_->cancel_sync_job(); }
Reply<DeployReport> ExtensionBridgeHandle::request_deploy(std::string script_id, std::string kind, std::string sha256,
                                                          std::optional<std::string> code) const {
  return core_->request_deploy(std::move(script_id), std::move(kind), std::move(sha256), std::move(code));
}
Reply<PageInfo> ExtensionBridgeHandle::open_tab(std::string url, bool active) const {
  return core_->open_tab(std::move(url), active);
}
Reply<std::vector<PageInfo>> ExtensionBridgeHandle::list_pages() const { return core_->list_pages(); }
Reply<PageExtract> ExtensionBridgeHandle::request_page_extract(std::int64_t tab_id) const {
  return core_->request_page_extract(tab_id);
}
Reply<ExtractedPage> ExtensionBridgeHandle::extract_page(std::int64_t tab_id) const {
  // Converted here, on the caller's thread, not by the session under the bridge's lock:
  // a large page must not hold up the other requests.
  auto page = core_->request_page_extract(tab_id);
  if (!page) return std::unexpected(std::move(page.error()));
  return ExtractedPage{std::move(page->title), std::move(page->source_url), std::move(page->cover),
                       html::html_to_markdown(page->html)};
}
void ExtensionBridgeHandle::send_bridge_ack(std::string ref_type, std::string ref_id) const {
  core_->send_bridge_ack(std::move(ref_type), std::move(ref_id));
}
void ExtensionBridgeHandle::request_revoke(std::string script_id) const { core_->request_revoke(std::move(script_id)); }
std::expected<void, std::string> ExtensionBridgeHandle::reload_plugin_script(const std::string& plugin_id) const {
  return core_->reload_plugin_script(plugin_id);
}

const server::BridgeTimings& ExtensionBridgeHandle::timings() const { return core_->timings(); }
std::optional<platform::shell::AppHandle> ExtensionBridgeHandle::app_handle() const { return core_->app_handle(); }

}  // namespace postwren::bridge::manager
