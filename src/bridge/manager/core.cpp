#include "bridge/manager/core.hpp"

#include <utility>

#include "base/blocking_pool.hpp"
#include "base/log.hpp"
#include "base/page_events.hpp"
#include "base/utf8.hpp"
#include "bridge/manager/handle.hpp"
#include "bridge/manager/log_target.hpp"
#include "bridge/server/listener.hpp"
#include "bridge/server/log_target.hpp"
#include "postwren/build_settings.hpp"

namespace postwren::bridge::manager {

namespace {

// The port to listen on for a configured one: the default port, whichever way it is
// named, goes where the options put it.
std::uint16_t listen_port_for(std::uint16_t port, const BridgeOptions& options) {
  return port == 0 || port == kDefaultPort ? options.default_port : port;
}

// A blank token means the built-in one; any other token is kept exactly as given.
std::string effective_token(std::string_view token) {
  return std::string(base::utf8::is_blank(token) ? build::kDefaultPairingToken : token);
}

std::string ws_url(std::uint16_t port) { return "ws://127.0.0.1:" + std::to_string(port); }

}  // namespace

Core::Core(std::uint16_t port, std::string_view token, BridgeOptions options)
    : options_(std::move(options)), runtime_(std::make_unique<server::Runtime>(options_.worker_threads)) {
  state_.listen_port = state_.port = listen_port_for(port, options_);
  state_.token = effective_token(token);
}

Core::~Core() { shutdown(); }

void Core::shutdown() {
  // The accept loop and the sessions run on the runtime and refer to this record:
  // stop them before anything else goes. Waiters left then end at once.
  {
    std::lock_guard lock(listener_mutex_);
    listener_.reset();
  }
  runtime_->stop();
  {
    std::lock_guard lock(state_mutex_);
    state_.disconnect_session();
    state_.fail_waiters(std::string(kNotConnected));
  }
  {
    std::unique_lock lock(tasks_->mutex);
    tasks_->idle.wait(lock, [&] { return tasks_->running == 0; });
  }
  // Nothing emits any more. The application handle keeps the application state alive,
  // which holds a handle of this bridge: letting it go ends that cycle. It is dropped
  // with no lock held, since it may take the last handle, which shuts down again.
  std::optional<platform::shell::AppHandle> app;
  {
    std::lock_guard lock(app_mutex_);
    app.swap(app_);
  }
}

void Core::spawn_task(std::function<void()> work) {
  {
    std::lock_guard lock(tasks_->mutex);
    ++tasks_->running;
  }
  base::blocking_pool::spawn([tasks = tasks_, work = std::move(work)]() mutable {
    work();
    {
      std::lock_guard lock(tasks->mutex);
      --tasks->running;
    }
    tasks->idle.notify_all();
    // `work` may hold the last reference to the bridge: it goes only now, when
    // shutdown no longer counts this task.
    work = nullptr;
  });
}

std::expected<void, std::string> Core::start(platform::shell::AppHandle app) {
  {
    std::lock_guard lock(app_mutex_);
    app_ = std::move(app);
  }
  return restart_listener();
}

std::expected<void, std::string> Core::restart_listener() {
  std::expected<void, std::string> outcome;
  {
    // One restart at a time, so no listener is left running unseen on an old port.
    std::lock_guard listener_lock(listener_mutex_);
    listener_.reset();
    std::uint16_t port;
    {
      std::lock_guard lock(state_mutex_);
      port = state_.listen_port;
    }
    auto spawned = server::spawn_listener(*runtime_, port, *this, [this](std::uint16_t bound) {
      std::lock_guard lock(state_mutex_);
      state_.port = bound;
      base::log::info(server::kLogTarget,
                      "extension bridge listening on ws://127.0.0.1:{} (HTTP adapters on same port)", bound);
    });
    std::lock_guard lock(state_mutex_);
    if (spawned) {
      state_.listen_error.reset();
      listener_ = std::move(*spawned);
    } else {
      state_.listen_error = spawned.error();
      outcome = std::unexpected(spawned.error());
    }
  }
  emit_status();
  return outcome;
}

server::Host::HttpAnswer Core::http_answer(server::HttpRequest request) {
  if (!options_.http_routes) return {};
  return [core = shared_from_this(), request = std::move(request)](std::stop_token stop) {
    return core->options_.http_routes(ExtensionBridgeHandle::borrow(core), request, std::move(stop));
  };
}

void Core::listener_failed(std::string error) {
  {
    std::lock_guard lock(state_mutex_);
    state_.listen_error = std::move(error);
  }
  emit_status();
}

std::expected<void, std::string> Core::apply_config(std::uint16_t port, std::string_view token) {
  std::uint16_t new_port = listen_port_for(port, options_);
  std::string new_token = effective_token(token);
  bool restart_needed;
  {
    std::lock_guard lock(state_mutex_);
    bool token_changed = new_token != state_.token;
    bool port_changed = new_port != state_.listen_port;
    state_.token = std::move(new_token);
    // An unchanged request keeps the port bound for it.
    if (port_changed) state_.listen_port = state_.port = new_port;
    if (token_changed || port_changed) state_.disconnect_session();
    restart_needed = port_changed || state_.listen_error.has_value();
  }
  if (restart_needed) {
    if (auto restarted = restart_listener(); !restarted) return restarted;
  }
  emit_status();
  return {};
}

BridgeStatus Core::status() const {
  std::lock_guard lock(state_mutex_);
  return state_.status(std::chrono::steady_clock::now());
}

PairingInfo Core::pairing_info() const {
  std::lock_guard lock(state_mutex_);
  return PairingInfo{state_.port, state_.token, ws_url(state_.port)};
}

Reply<PairingInfo> Core::restore_defaults() {
  if (auto applied = apply_config(kDefaultPort, build::kDefaultPairingToken); !applied) {
    return std::unexpected(std::move(applied.error()));
  }
  return pairing_info();
}

PairingInfo Core::rotate_token() {
  PairingInfo info;
  {
    std::lock_guard lock(state_mutex_);
    state_.token = BridgeState::new_token();
    state_.disconnect_session();
    info = PairingInfo{state_.port, state_.token, ws_url(state_.port)};
  }
  emit_status();
  return info;
}

void Core::emit_status() const {
  Value payload = to_value(status());
  std::lock_guard lock(app_mutex_);
  if (!app_) return;
  if (auto sent = app_->emit(base::page_events::kBridgeStatus, payload); !sent) {
    base::log::debug(kLogTarget, "{} not delivered: {}", base::page_events::kBridgeStatus, sent.error().message());
  }
}

void Core::request_extension_nudge() {
  {
    std::lock_guard lock(state_mutex_);
    state_.reconnect_deadline = std::chrono::steady_clock::now() + options_.timings.reconnect;
  }
  emit_status();
}

std::optional<platform::shell::AppHandle> Core::app_handle() const {
  std::lock_guard lock(app_mutex_);
  return app_;
}

}  // namespace postwren::bridge::manager
