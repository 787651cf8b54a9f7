// The one shared record behind every ExtensionBridgeHandle, and the bridge's
// operations on it. Three locks, never held together: the bridge state, the
// application handle, the listener (the latter taken first when a restart records
// its outcome in the state).
//
// The Core is the network side's host: the connection handling keeps a plain
// reference to it, since it runs on the runtime, which the Core owns and stops before
// it goes. Work handed to the blocking pool holds a shared reference instead.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/manager/options.hpp"
#include "bridge/manager/records.hpp"
#include "bridge/manager/state.hpp"
#include "bridge/protocol.hpp"
#include "bridge/server/host.hpp"
#include "platform/shell/app.hpp"

namespace postwren::bridge::server {
class Listener;
class Runtime;
}  // namespace postwren::bridge::server

namespace postwren::bridge::manager {

inline constexpr std::string_view kNotConnected = "extension-not-connected";
// The session's outgoing queue is full: the extension has not taken what it was sent.
inline constexpr std::string_view kExtensionBusy =
    "extension-busy: the extension is not taking the messages already sent to it (outgoing queue full)";
// A wait ended because its caller stopped waiting (its client went away).
inline constexpr std::string_view kRequestCancelled = "request-cancelled";

class Core : public std::enable_shared_from_this<Core>, public server::Host {
 public:
  Core(std::uint16_t port, std::string_view token, BridgeOptions options);
  ~Core() override;
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  const BridgeOptions& options() const { return options_; }
  const server::BridgeTimings& timings() const override { return options_.timings; }
  const server::Limits& limits() const override { return options_.limits; }
  server::Runtime& runtime() { return *runtime_; }
  // Stops the listener and the runtime's threads, ends the waiting requests, waits
  // for the bridge's blocking-pool work and lets go of the application handle; must
  // not run on a runtime thread. Idempotent.
  void shutdown();
  // Runs `work` on the blocking pool; shutdown waits for it.
  void spawn_task(std::function<void()> work) override;

  // Configuration and status.
  std::expected<void, std::string> start(platform::shell::AppHandle app);
  std::expected<void, std::string> restart_listener();
  std::expected<void, std::string> apply_config(std::uint16_t port, std::string_view token);
  BridgeStatus status() const;
  PairingInfo pairing_info() const;
  PairingInfo rotate_token();
  void emit_status() const;
  void request_extension_nudge();
  std::optional<platform::shell::AppHandle> app_handle() const;

  // Readiness and platform support.
  Reply<BridgeStatus> wait_for_ready(milliseconds limit, std::stop_token stop = {});
  Reply<BridgeStatus> require_ready() const;
  std::expected<void, std::string> assert_platforms_supported(const std::vector<std::string>& platform_ids) const;
  std::optional<protocol::PluginScripts> plugin_script_shas(const std::vector<std::string>& platform_ids) const;

  // Requests to the extension.
  Reply<AuthResults> check_auth(std::vector<std::string> platform_ids, std::stop_token stop = {});
  Reply<std::vector<infra::publishing::SyncResult>> run_sync_job(protocol::ServerMessage::SyncStart start,
                                                          std::stop_token stop = {});
  void cancel_sync_job();
  Reply<DeployReport> request_deploy(std::string script_id, std::string kind, std::string sha256,
                                     std::optional<std::string> code);
  Reply<PageInfo> open_tab(std::string url, bool active);
  Reply<std::vector<PageInfo>> list_pages();
  Reply<PageExtract> request_page_extract(std::int64_t tab_id);
  void send_bridge_ack(std::string ref_type, std::string ref_id);
  void request_revoke(std::string script_id);
  std::expected<void, std::string> reload_plugin_script(const std::string& plugin_id);

  // The network side's host. The accept loop ended for good: the status shows `error`
  // as the listen error until the listener is restarted.
  void listener_failed(std::string error) override;
  // The configured routes, run with a handle of this bridge.
  HttpAnswer http_answer(server::HttpRequest request) override;
  std::expected<server::Pairing, server::HelloRefusal> accept_hello(const protocol::ClientMessage::Hello& hello,
                                                                     std::function<void()> wake_session) override;
  // The status event and the adapter deployment.
  void session_started(std::uint64_t epoch) override;
  void handle_client_message(protocol::ClientMessage message) override;
  void session_ended(std::uint64_t epoch) override;
  void deploy_adapter_bundle(std::uint64_t epoch);

 private:
  struct RequestKind;
  template <class T>
  Reply<T> request(WaiterMap<ReplySender<T>> BridgeState::*map, const std::string& key,
                   const protocol::ServerMessage& message, const RequestKind& kind, std::stop_token stop = {});
  std::vector<std::string> known_plugin_ids() const;
  // Queues a message that expects no reply, when a session is open; `type` names it in
  // the log when the queue is full.
  void send_if_connected(protocol::ServerMessage message, std::string_view type);

  BridgeOptions options_;

  mutable std::mutex state_mutex_;
  BridgeState state_;

  mutable std::mutex app_mutex_;
  std::optional<platform::shell::AppHandle> app_;

  std::mutex listener_mutex_;
  std::unique_ptr<server::Listener> listener_;

  // Work handed to the blocking pool and not finished yet.
  struct Tasks {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t running = 0;
  };
  std::shared_ptr<Tasks> tasks_ = std::make_shared<Tasks>();

  std::unique_ptr<server::Runtime> runtime_;
};

}  // namespace postwren::bridge::manager
