// The one shared record behind every ExtensionBridgeHandle, and the bridge's
// operations on it, which callers reach through a handle (handle.hpp). Its parts have
// a lock each: the bridge state, the application handle and the listener; where two
// are held, the listener's comes first (a restart records its outcome in the state).
// The count of work handed to the blocking pool has a lock of its own, taken alone.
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
#include "infra/publishing.hpp"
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

class Core : public std::enable_shared_from_this<Core>, private server::Host {
 public:
  Core(std::uint16_t port, std::string_view token, BridgeOptions options);
  ~Core() override;
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Stores the application handle (events, application state) and binds the listener.
  std::expected<void, std::string> start(platform::shell::AppHandle app);
  // Closes the running listener, if any, and binds the configured port afresh. The
  // outcome is also recorded in the status (listenError).
  std::expected<void, std::string> restart_listener();
  // Applies changed bridge settings: a new token or port drops the session; a new port,
  // or a listener that failed before, restarts the listener.
  std::expected<void, std::string> apply_config(std::uint16_t port, std::string_view token);

  BridgeStatus status() const;
  PairingInfo pairing_info() const;
  // Replaces the pairing token with a new random one; the paired extension loses its
  // session and must pair again with the new token. The listener keeps running.
  PairingInfo rotate_token();
  // Back to the default port and the built-in token (apply_config); fails with the
  // listener's start failure.
  Reply<PairingInfo> restore_defaults();
  // Sends "bridge:status" with the current status to every window.
  void emit_status() const;
  // Asks the extension to reconnect: the status reports it for a while.
  void request_extension_nudge();

  // Readiness and platform support, the preparation of login checks and publish jobs.
  Reply<BridgeStatus> wait_for_ready(milliseconds limit, std::stop_token stop = {});
  Reply<BridgeStatus> require_ready() const;
  std::expected<void, std::string> assert_platforms_supported(const std::vector<std::string>& platform_ids) const;
  std::optional<protocol::PluginScripts> plugin_script_shas(const std::vector<std::string>& platform_ids) const;

  // Login states of platforms ("auth.check"), after waiting for a ready extension.
  Reply<AuthResults> check_auth(std::vector<std::string> platform_ids, std::stop_token stop = {});
  // Sends "sync.start" for a new job (its job id is made here) and waits for the
  // job's "sync.result"; its "sync.progress" reports reach the front end as
  // "sync:progress" events. The job is the current one until it ends.
  Reply<std::vector<infra::publishing::SyncResult>> run_sync_job(protocol::ServerMessage::SyncStart start,
                                                                 std::stop_token stop = {});
  // Publishes an article through a ready extension: waits for one (asking it to
  // reconnect), checks that every platform is an enabled plugin or one of the
  // extension's own, attaches the enabled plugins' script digests and runs the job.
  Reply<std::vector<infra::publishing::SyncResult>> sync_article(infra::publishing::PublishJob job,
                                                                 std::stop_token stop = {});
  // Sends "sync.cancel" for the current job, when there is one and a session.
  void cancel_sync_job();
  // Loads a script into the extension ("script.deploy"); waits for its report.
  Reply<DeployReport> request_deploy(std::string script_id, std::string kind, std::string sha256,
                                     std::optional<std::string> code);
  // Opens a browser tab ("tabs.create").
  Reply<PageInfo> open_tab(std::string url, bool active);
  // The browser's open pages ("pages.list").
  Reply<std::vector<PageInfo>> list_pages();
  // A tab's content as HTML ("pages.extract").
  Reply<PageExtract> request_page_extract(std::int64_t tab_id);
  // The same converted to Markdown.
  Reply<ExtractedPage> extract_page(std::int64_t tab_id);
  // Queues "bridge.ack" when a session exists; nothing otherwise.
  void send_bridge_ack(std::string ref_type, std::string ref_id);
  // Queues "script.revoke" when a session exists; nothing otherwise.
  void request_revoke(std::string script_id);
  // Makes the connected extension drop a plugin's adapter script and load it afresh:
  // "script.revoke", then "script.deploy" with the script's digest (no code; the
  // extension fetches it from the "/plugins/" route). Fails with "app not ready", the
  // digest's error, the deployment's error or "plugin-reload-failed".
  std::expected<void, std::string> reload_plugin_script(const std::string& plugin_id);

  // The application handle that `start` stored.
  std::optional<platform::shell::AppHandle> app_handle() const;
  // Stops the bridge's threads now (listener, sessions, waiting requests, its tasks),
  // as the last handle going would, and lets go of the application handle `start`
  // stored. For an owner that ends before the process: the application state that
  // handle keeps alive holds a handle of this bridge, so until this call neither goes.
  // Not on a bridge thread. Idempotent.
  void shutdown();

 private:
  // The network side's host.
  const server::ConnectionTimings& connection_timings() const override { return options_.timings.connection; }
  const server::Limits& limits() const override { return options_.limits; }
  // Runs `work` on the blocking pool; shutdown waits for it.
  void spawn_task(std::function<void()> work) override;
  // The accept loop ended for good: the status shows `error` as the listen error until
  // the listener is restarted.
  void listener_failed(std::string error) override;
  // The configured routes, run with a handle of this bridge.
  HttpAnswer http_answer(server::HttpRequest request) override;
  std::expected<server::Pairing, protocol::ServerMessage::HelloErr> accept_hello(
      const protocol::ClientMessage::Hello& hello, std::function<void()> wake_session) override;
  // The status event and the adapter deployment.
  void session_started(std::uint64_t epoch) override;
  void handle_client_message(protocol::ClientMessage message) override;
  void session_ended(std::uint64_t epoch) override;
  void deploy_adapter_bundle(std::uint64_t epoch);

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
