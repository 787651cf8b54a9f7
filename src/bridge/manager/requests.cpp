// The requests the desktop makes of the extension. Each registers a one-shot waiter
// under a fresh id, queues one message and waits for the reply with a time limit;
// the session completes the waiter when the reply arrives.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

#include "base/log.hpp"
#include "base/random.hpp"
#include "bridge/manager/core.hpp"
#include "bridge/manager/log_target.hpp"
#include "html/to_markdown.hpp"

namespace postwren::bridge::manager {

namespace {

using protocol::ServerMessage;

template <class W, class Id>
void forget_waiter(WaiterMap<W>& map, const std::string& key, Id slot) {
  auto it = map.find(key);
  if (it != map.end() && it->second.feeds(slot)) map.erase(it);
}

std::unexpected<std::string> not_connected() { return std::unexpected(std::string(kNotConnected)); }
std::unexpected<std::string> cancelled() { return std::unexpected(std::string(kRequestCancelled)); }

// A message that expects no reply and could not be queued is gone; the log says so
// when the extension was still there to take it.
void warn_if_full(server::Outbox::Sent sent, std::string_view type) {
  if (sent == server::Outbox::Sent::Full) {
    base::log::warn(kLogTarget, "extension bridge dropped {}: outgoing queue full", type);
  }
}

// Sleeps for `period`; false when `stop` was requested before it passed (the sleep
// ends then).
bool sleep_unless_stopped(std::stop_token stop, milliseconds period) {
  std::mutex mutex;
  std::condition_variable_any never_notified;
  std::unique_lock lock(mutex);
  never_notified.wait_for(lock, stop, period, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace

struct Core::RequestKind {
  milliseconds limit;
  std::string_view closed;     // the waiter was replaced or dropped
  std::string_view timed_out;  // the time limit passed
  bool publish_job = false;    // the key is the bridge's current job
};

template <class T>
Reply<T> Core::request(WaiterMap<ReplySender<T>> BridgeState::*map, const std::string& key,
                       const ServerMessage& message, const RequestKind& kind, std::stop_token stop) {
  std::string frame = protocol::write(message);
  auto [sender, receiver] = make_reply_slot<T>();
  {
    // Registered and queued under one hold of the lock, so the waiter exists before
    // the extension can answer.
    std::lock_guard lock(state_mutex_);
    if (!state_.connected || !state_.outgoing) return not_connected();
    (state_.*map).insert_or_assign(key, std::move(sender));
    if (kind.publish_job) state_.current_job_id = key;
    if (auto sent = state_.outgoing->send_frame(std::move(frame)); sent != server::Outbox::Sent::Queued) {
      forget_waiter(state_.*map, key, receiver.id());
      if (kind.publish_job && state_.current_job_id == key) state_.current_job_id.reset();
      if (sent == server::Outbox::Sent::Full) return std::unexpected(std::string(kExtensionBusy));
      return not_connected();
    }
  }
  auto outcome = receiver.wait_for(kind.limit, std::move(stop));
  if (auto* reply = std::get_if<Reply<T>>(&outcome)) return std::move(*reply);
  if (std::holds_alternative<SlotClosed>(outcome)) return std::unexpected(std::string(kind.closed));
  // Timed out, or nobody waits any more: either way the waiter goes.
  std::lock_guard lock(state_mutex_);
  forget_waiter(state_.*map, key, receiver.id());
  if (kind.publish_job && state_.current_job_id == key) state_.current_job_id.reset();
  if (std::holds_alternative<SlotStopped>(outcome)) return cancelled();
  return std::unexpected(std::string(kind.timed_out));
}

Reply<BridgeStatus> Core::wait_for_ready(milliseconds limit, std::stop_token stop) {
  if (stop.stop_requested()) return cancelled();
  request_extension_nudge();
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    BridgeStatus current = status();
    if (current.session == BridgeSession::Degraded) {
      return std::unexpected(
          std::string("extension-not-ready: session=Degraded, deploy_failed or adapters unavailable"));
    }
    if (current.connected && current.session == BridgeSession::Ready) return current;
    if (std::chrono::steady_clock::now() >= deadline) return require_ready();
    if (!sleep_unless_stopped(stop, options_.timings.ready_poll)) return cancelled();
  }
}

Reply<BridgeStatus> Core::require_ready() const {
  BridgeStatus current = status();
  if (!current.connected) return not_connected();
  if (current.session != BridgeSession::Ready) {
    return std::unexpected("extension-not-ready: session=" + std::string(display_name(current.session)) +
                           ", deploy_failed or adapters loading");
  }
  return current;
}

std::vector<std::string> Core::known_plugin_ids() const {
  // The registry stays locked through a whole plugin installation, downloads included:
  // the application handle is copied out first, so that nothing else of the bridge
  // waits behind this look-up.
  auto app = app_handle();
  if (!app || !options_.plugins) return {};
  return options_.plugins->enabled_plugin_ids(*app);
}

std::expected<void, std::string> Core::assert_platforms_supported(const std::vector<std::string>& platform_ids) const {
  auto capabilities = status().capabilities;
  auto plugins = known_plugin_ids();
  auto known = [&](const std::string& id) {
    return std::find(plugins.begin(), plugins.end(), id) != plugins.end() ||
           std::find(capabilities.begin(), capabilities.end(), id) != capabilities.end();
  };
  std::string unsupported;
  for (const auto& id : platform_ids) {
    if (known(id)) continue;
    if (!unsupported.empty()) unsupported += ',';
    unsupported += id;
  }
  if (!unsupported.empty()) return std::unexpected("platform-not-capable: " + unsupported);
  return {};
}

std::optional<protocol::PluginScripts> Core::plugin_script_shas(const std::vector<std::string>& platform_ids) const {
  auto app = app_handle();
  if (!app || !options_.plugins) return std::nullopt;
  auto plugins = options_.plugins->enabled_plugin_ids(*app);
  if (plugins.empty()) return std::nullopt;
  protocol::PluginScripts scripts;
  // Each distinct id is hashed once, also when its digest failed.
  std::set<std::string> tried;
  for (const auto& id : platform_ids) {
    if (std::find(plugins.begin(), plugins.end(), id) == plugins.end() || !tried.insert(id).second) continue;
    auto digest = options_.plugins->adapter_sha256(*app, id);
    if (digest) {
      scripts.emplace(id, std::move(*digest));
    } else {
      base::log::warn(kLogTarget, "plugin sha256 compute failed for {}: {}; skipping", id, digest.error());
    }
  }
  if (scripts.empty()) return std::nullopt;
  return scripts;
}

Reply<AuthResults> Core::check_auth(std::vector<std::string> platform_ids, std::stop_token stop) {
  if (auto ready = wait_for_ready(options_.timings.ready_wait, stop); !ready) {
    return std::unexpected(std::move(ready.error()));
  }
  if (auto supported = assert_platforms_supported(platform_ids); !supported) {
    return std::unexpected(std::move(supported.error()));
  }
  auto scripts = plugin_script_shas(platform_ids);
  std::string id = base::random::uuid_v4();
  return request(&BridgeState::pending_auth, id,
                 ServerMessage{ServerMessage::AuthCheck{id, std::move(platform_ids), std::move(scripts)}},
                 {options_.timings.auth, "auth channel closed", "auth timeout"}, std::move(stop));
}

Reply<std::vector<infra::publishing::SyncResult>> Core::run_sync_job(ServerMessage::SyncStart start,
                                                                     std::stop_token stop) {
  start.job_id = base::random::uuid_v4();
  std::string id = start.job_id;
  return request(&BridgeState::pending_sync, id, ServerMessage{std::move(start)},
                 {options_.timings.sync, "sync channel closed", "sync timeout", true}, std::move(stop));
}

void Core::cancel_sync_job() {
  std::lock_guard lock(state_mutex_);
  if (state_.current_job_id && state_.outgoing) {
    warn_if_full(state_.outgoing->send(ServerMessage{ServerMessage::SyncCancel{*state_.current_job_id}}),
                 "sync.cancel");
  }
}

Reply<DeployReport> Core::request_deploy(std::string script_id, std::string kind, std::string sha256,
                                         std::optional<std::string> code) {
  std::string key = script_id;
  return request(&BridgeState::pending_deploy, key,
                 ServerMessage{ServerMessage::ScriptDeploy{std::move(script_id), std::move(kind), std::move(sha256),
                                                           std::move(code)}},
                 {options_.timings.deploy, "deploy channel closed", "deploy timeout"});
}

Reply<PageInfo> Core::open_tab(std::string url, bool active) {
  std::string id = base::random::uuid_v4();
  return request(&BridgeState::pending_tabs, id, ServerMessage{ServerMessage::TabsCreate{id, std::move(url), active}},
                 {options_.timings.tabs, "tabs channel closed", "tabs.create timeout"});
}

Reply<std::vector<PageInfo>> Core::list_pages() {
  std::string id = base::random::uuid_v4();
  return request(&BridgeState::pending_pages_list, id, ServerMessage{ServerMessage::PagesList{id}},
                 {options_.timings.pages_list, "pages.list channel closed", "pages.list timeout"});
}

Reply<PageExtract> Core::request_page_extract(std::int64_t tab_id) {
  std::string id = base::random::uuid_v4();
  return request(&BridgeState::pending_extract, id, ServerMessage{ServerMessage::PagesExtract{id, tab_id}},
                 {options_.timings.extract, "pages.extract channel closed", "pages.extract timeout"});
}

Reply<ExtractedPage> Core::extract_page(std::int64_t tab_id) {
  // Converted here, on the caller's thread, not by the session under the bridge's lock:
  // a large page must not hold up the other requests.
  auto page = request_page_extract(tab_id);
  if (!page) return std::unexpected(std::move(page.error()));
  return ExtractedPage{std::move(page->title), std::move(page->source_url), std::move(page->cover),
                       html::html_to_markdown(page->html)};
}

void Core::send_if_connected(ServerMessage message, std::string_view type) {
  std::shared_ptr<server::Outbox> outgoing;
  {
    std::lock_guard lock(state_mutex_);
    outgoing = state_.outgoing;
  }
  if (outgoing) warn_if_full(outgoing->send(std::move(message)), type);
}

void Core::send_bridge_ack(std::string ref_type, std::string ref_id) {
  send_if_connected(ServerMessage{ServerMessage::BridgeAck{std::move(ref_type), std::move(ref_id)}}, "bridge.ack");
}

void Core::request_revoke(std::string script_id) {
  send_if_connected(ServerMessage{ServerMessage::ScriptRevoke{std::move(script_id)}}, "script.revoke");
}

std::expected<void, std::string> Core::reload_plugin_script(const std::string& plugin_id) {
  auto app = app_handle();
  if (!app) return std::unexpected(std::string("app not ready"));
  if (!options_.plugins) return std::unexpected(std::string("plugin scripts are not available"));
  auto digest = options_.plugins->adapter_sha256(*app, plugin_id);
  if (!digest) return std::unexpected(digest.error());
  // The extension drops its copy first, then loads the script the bridge now serves.
  request_revoke(plugin_id);
  auto deployed = request_deploy(plugin_id, "plugin", std::move(*digest), std::nullopt);
  if (!deployed) return std::unexpected(deployed.error());
  if (!deployed->loaded) return std::unexpected(std::string("plugin-reload-failed"));
  return {};
}

}  // namespace postwren::bridge::manager
