// ExtensionBridgeHandle: the extension bridge as the rest of the program sees it. A
// cheap, copyable reference to one shared bridge; created once at start-up from the
// bridge settings and kept in the application state.
//
// Every operation is a blocking call, safe from any thread except the bridge's own;
// requests to the extension wait at most their time limit (BridgeTimings). Those that
// take a stop token also end their wait, with "request-cancelled", once a stop is
// requested. The bridge runs its network side on threads of its own, which stop when
// the last handle that `create` gave out goes away.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/manager/options.hpp"
#include "bridge/manager/records.hpp"
#include "bridge/manager/reply_slot.hpp"
#include "bridge/protocol.hpp"
#include "infra/publishing.hpp"
#include "platform/shell/app.hpp"

namespace postwren::bridge::manager {

class Core;

class ExtensionBridgeHandle {
 public:
  // Port 0 means the default port, 17880 (listened on where the options say); a blank
  // token means the built-in pairing token. Opens nothing yet: `start` binds the
  // listener.
  static ExtensionBridgeHandle create(std::uint16_t port, std::string_view token, BridgeOptions options = {});

  // Stores the application handle (events, application state) and binds the listener.
  std::expected<void, std::string> start(platform::shell::AppHandle app) const;
  // Closes the running listener, if any, and binds the configured port afresh. The
  // outcome is also recorded in the status (listenError).
  std::expected<void, std::string> restart_listener() const;
  // Applies changed bridge settings: a new token or port drops the session; a new port,
  // or a listener that failed before, restarts the listener.
  std::expected<void, std::string> apply_config(std::uint16_t port, std::string_view token) const;

  BridgeStatus status() const;
  PairingInfo pairing_info() const;
  // Replaces the pairing token with a new random one; the paired extension loses its
  // session and must pair again with the new token. The listener keeps running.
  PairingInfo rotate_token() const;
  // Back to the default port and the built-in token (apply_config); fails with the
  // listener's start failure.
  Reply<PairingInfo> restore_defaults() const;
  // Sends "bridge:status" with the current status to every window.
  void emit_status() const;
  // Asks the extension to reconnect: the status reports it for a while.
  void request_extension_nudge() const;
  // The digest of the built-in adapter script.
  static const std::string& adapter_bundle_sha256();

  // Readiness and platform support, the preparation of login checks and publish jobs.
  Reply<BridgeStatus> wait_for_ready(milliseconds limit, std::stop_token stop = {}) const;
  Reply<BridgeStatus> require_ready() const;
  std::expected<void, std::string> assert_platforms_supported(const std::vector<std::string>& platform_ids) const;
  std::optional<protocol::PluginScripts> plugin_script_shas(const std::vector<std::string>& platform_ids) const;

  // Login states of platforms ("auth.check"), after waiting for a ready extension.
  Reply<AuthResults> check_auth(std::vector<std::string> platform_ids, std::stop_token stop = {}) const;
  // Sends "sync.start" for a new job (its job id is made here) and waits for the
  // job's "sync.result"; its "sync.progress" reports reach the front end as
  // "sync:progress" events. The job is the current one until it ends.
  Reply<std::vector<infra::publishing::SyncResult>> run_sync_job(protocol::ServerMessage::SyncStart start,
                                                          std::stop_token stop = {}) const;
  // Publishes an article through a ready extension: waits for one (asking it to
  // reconnect), checks that every platform is an enabled plugin or one of the
  // extension's own, attaches the enabled plugins' script digests and runs the job.
  Reply<std::vector<infra::publishing::SyncResult>> sync_article(infra::publishing::PublishJob job,
                                                                      std::stop_token stop = {}) const;
  // Sends "sync.cancel" for the current job, when there is one and a session.
  void cancel_sync_job() const;
  // Loads a script into the extension ("script.deploy"); waits for its report.
  Reply<DeployReport> request_deploy(std::string script_id, std::string kind, std::string sha256,
                                     std::optional<std::string> code) const;
  // Opens a browser tab ("tabs.create").
  Reply<PageInfo> open_tab(std::string url, bool active) const;
  // The browser's open pages ("pages.list").
  Reply<std::vector<PageInfo>> list_pages() const;
  // A tab's content as HTML ("pages.extract").
  Reply<PageExtract> request_page_extract(std::int64_t tab_id) const;
  // The same converted to Markdown.
  Reply<ExtractedPage> extract_page(std::int64_t tab_id) const;
  // Queues "bridge.ack" when a session exists; nothing otherwise.
  void send_bridge_ack(std::string ref_type, std::string ref_id) const;
  // Queues "script.revoke" when a session exists; nothing otherwise.
  void request_revoke(std::string script_id) const;
  // Makes the connected extension drop a plugin's adapter script and load it afresh:
  // "script.revoke", then "script.deploy" with the script's digest (no code; the
  // extension fetches it from the "/plugins/" route). Fails with "app not ready", the
  // digest's error, the deployment's error or "plugin-reload-failed".
  std::expected<void, std::string> reload_plugin_script(const std::string& plugin_id) const;

  const server::BridgeTimings& timings() const;
  // The application handle that `start` stored.
  std::optional<platform::shell::AppHandle> app_handle() const;
  // Stops the bridge's threads now (listener, sessions, waiting requests, its tasks),
  // as the last handle going would, and lets go of the application handle `start`
  // stored. For an owner that ends before the process: the application state that
  // handle keeps alive holds a handle of this bridge, so until this call neither goes.
  // Not on a bridge thread.
  void shutdown() const;

  // A handle that shares the bridge without keeping its threads running (for the
  // bridge's own tasks).
  static ExtensionBridgeHandle borrow(std::shared_ptr<Core> core);

 private:
  ExtensionBridgeHandle(std::shared_ptr<Core> core, std::shared_ptr<void> keep_running)
      : core_(std::move(core)), keep_running_(std::move(keep_running)) {}

  std::shared_ptr<Core> core_;
  // Shared by the handles `create` gave out; the last one stops the bridge's threads.
  std::shared_ptr<void> keep_running_;
};

}  // namespace postwren::bridge::manager
