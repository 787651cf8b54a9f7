// What the bridge does as an extension session goes through its life: the hello that
// opens it, the replies and reports that arrive on it, and its end.
#include <variant>

#include "base/json/form.hpp"
#include "base/log.hpp"
#include "base/overloaded.hpp"
#include "base/page_events.hpp"
#include "base/utf8.hpp"
#include "bridge/access.hpp"
#include "bridge/adapter_stub.hpp"
#include "bridge/manager/core.hpp"
#include "bridge/manager/log_target.hpp"
#include "bridge/server/log_target.hpp"

namespace postwren::bridge::manager {

namespace {

using M = protocol::ClientMessage;

// Takes the waiter of `key` out of its map, if there is one.
template <class W>
std::optional<W> take_waiter(WaiterMap<W>& map, const std::string& key) {
  // The caller holds state_mutex_ around this. The waiter is moved out before its entry is erased,
  // so it outlives the entry and belongs to the caller alone. A second reply under the same key
  // finds nothing and gets nullopt.
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  W waiter = std::move(it->second);
  map.erase(it);
  return waiter;
}

std::string debug_optional(const std::optional<std::string>& text) {
  return text ? "Some(" + base::utf8::debug_quoted(*text) + ")" : "None";
}

// The payload of the "sync:progress" event: the job and its platform's report.
struct ProgressEvent {
  std::string job_id;
  Value progress;
};

const base::json::Form<ProgressEvent>& progress_event_form() {
  static const auto form = std::move(base::json::Form<ProgressEvent>("ProgressEvent")
                                         .required("jobId", &ProgressEvent::job_id)
                                         .required("progress", &ProgressEvent::progress));
  return form;
}

}  // namespace

// The token is compared before the version, so a hello wrong in both is answered with
// invalid-token. Both refusals return before the state is touched, which leaves a running session
// as it was.
std::expected<server::Pairing, protocol::ServerMessage::HelloErr> Core::accept_hello(
    const M::Hello& hello, std::function<void()> wake_session) {
  auto outbox = std::make_shared<server::Outbox>(limits().max_outgoing_bytes, std::move(wake_session));
  std::lock_guard lock(state_mutex_);
  if (!access::tokens_match(hello.token, state_.token)) {
    return std::unexpected(protocol::ServerMessage::HelloErr{"invalid-token", "pairing token mismatch"});
  }
  if (hello.protocol_version != protocol::kProtocolVersion) {
    return std::unexpected(protocol::ServerMessage::HelloErr{
        "protocol-mismatch", "extension protocol " + std::to_string(hello.protocol_version) + ", desktop expects " +
                                 std::to_string(protocol::kProtocolVersion)});
  }
  // The old session must be cleared before the new fields are written, because disconnect_session
  // resets the same fields and would wipe them.
  if (state_.connected) {
    base::log::warn(server::kLogTarget, "extension bridge replacing existing session (stale or duplicate hello)");
    state_.disconnect_session();
  }
  state_.epoch += 1;
  state_.connected = true;
  state_.ext_version = hello.ext_version;
  state_.protocol_version = hello.protocol_version;
  state_.capabilities = hello.capabilities;
  state_.outgoing = outbox;
  // Set before this session's deploy has run, so status() gives Ready, not Paired, from the moment
  // the hello is accepted.
  state_.adapter_sha256 = adapter_stub::sha256();
  // The state and the returned pairing share one outbox, so disconnect_session closes it for both.
  return server::Pairing{state_.epoch, std::move(outbox)};
}

void Core::session_started(std::uint64_t epoch) {
  emit_status();
  // The task owns a shared pointer, so the Core lives until the deploy is over.
  spawn_task([core = shared_from_this(), epoch] { core->deploy_adapter_bundle(epoch); });
}

// Only a report with loaded set writes to the state. An error or a script that did not load is
// logged and leaves the stored digest as it is; the status goes out in each case.
void Core::deploy_adapter_bundle(std::uint64_t epoch) {
  const std::string& want = adapter_stub::sha256();
  auto report =
      request_deploy(std::string(adapter_stub::kScriptId), std::string(adapter_stub::kScriptKind), want, std::nullopt);
  if (!report) {
    base::log::warn(kLogTarget, "built-in adapter stub deploy error: {}; plugin sync unaffected", report.error());
  } else if (report->loaded) {
    std::lock_guard lock(state_mutex_);
    // A session that ended meanwhile, or its successor, keeps its own digest.
    if (state_.connected && state_.epoch == epoch) state_.adapter_sha256 = want;
  } else {
    base::log::warn(kLogTarget,
                    "built-in adapter stub deploy loaded=false (ext sha={}, want={}); plugin sync unaffected",
                    debug_optional(report->sha256), want);
  }
  emit_status();
}

// Replies find their waiter by key under state_mutex_; one whose key nobody waits for completes
// nothing. The message is taken by value so that the branches can move its contents on to the
// waiter. Hello, Pong and ScriptResultMsg have no effect here.
void Core::handle_client_message(M message) {
  std::visit(
      base::Overloaded{
          [](M::Hello&) {},
          [](M::Pong&) {},
          [](M::ScriptResultMsg&) {},
          [this](M::SyncProgress& m) {
            // The payload is built before the lock, so app_mutex_ is held just for the emit. With
            // no app_ set, the progress is dropped.
            Value payload = progress_event_form().write(ProgressEvent{
                m.job_id,
                infra::publishing::to_value(infra::publishing::SyncProgress{m.platform_id, m.phase, m.message})});
            std::lock_guard lock(app_mutex_);
            if (app_) (void)app_->emit(base::page_events::kSyncProgress, payload);
          },
          [this](M::SyncResultMsg& m) {
            {
              std::lock_guard lock(state_mutex_);
              if (auto waiter = take_waiter(state_.pending_sync, m.job_id)) waiter->send(std::move(m.results));
              // A late result for job a, arriving while b is current, leaves b in place.
              if (state_.current_job_id == m.job_id) state_.current_job_id.reset();
            }
            // Sent after the lock is released and even when no waiter was found, so a repeated
            // result is acknowledged too.
            send_bridge_ack("sync.result", m.job_id);
          },
          [this](M::AuthResultMsg& m) {
            AuthResults results;
            results.reserve(m.results.size());
            for (auto& entry : m.results) {
              results.emplace_back(std::move(entry.platform_id),
                                   infra::publishing::AuthResult{entry.is_authenticated, std::move(entry.username),
                                                                 std::move(entry.user_id), std::move(entry.avatar),
                                                                 std::move(entry.error)});
            }
            {
              std::lock_guard lock(state_mutex_);
              if (auto waiter = take_waiter(state_.pending_auth, m.request_id)) waiter->send(std::move(results));
            }
            send_bridge_ack("auth.result", m.request_id);
          },
          [this](M::ScriptDeployStatus& m) {
            {
              std::lock_guard lock(state_mutex_);
              if (m.script_id == adapter_stub::kScriptId) {
                if (m.loaded) {
                  // A loaded report without a digest or with an empty capability list keeps the
                  // values already held, so it cannot erase what the hello brought.
                  if (m.sha256) state_.adapter_sha256 = m.sha256;
                  if (!m.capabilities.empty()) state_.capabilities = m.capabilities;
                } else {
                  base::log::warn(kLogTarget,
                                  "built-in adapter stub deployStatus loaded=false; session stays ready (plugin-only)");
                }
              }
              // Reports for other scripts also complete their waiter, and loaded=false goes out as
              // a value, not an error. That is how deploy_adapter_bundle tells a script that did
              // not load from a request that failed.
              if (auto waiter = take_waiter(state_.pending_deploy, m.script_id)) {
                waiter->send(DeployReport{m.loaded, m.sha256});
              }
            }
            emit_status();
          },
          [this](M::TabsResult& m) {
            std::lock_guard lock(state_mutex_);
            auto waiter = take_waiter(state_.pending_tabs, m.request_id);
            if (!waiter) return;
            if (m.ok) {
              // Tab id 42 becomes "42"; an absent id, title or url becomes an empty string, so the
              // waiter cannot tell absent from empty.
              waiter->send(PageInfo{m.tab_id ? std::to_string(*m.tab_id) : std::string(), m.title.value_or(""),
                                    m.url.value_or("")});
            } else {
              waiter->send(std::unexpected(m.error.value_or("tabs.create failed")));
            }
          },
          [this](M::PagesListResult& m) {
            std::lock_guard lock(state_mutex_);
            auto waiter = take_waiter(state_.pending_pages_list, m.request_id);
            if (!waiter) return;
            // This message has no ok flag: the presence of an error decides, and any pages beside
            // it are ignored. No error and no pages is a success with an empty list.
            if (m.error) {
              waiter->send(std::unexpected(std::move(*m.error)));
              return;
            }
            std::vector<PageInfo> pages;
            pages.reserve(m.pages.size());
            for (auto& page : m.pages) {
              pages.push_back(PageInfo{std::move(page.id), page.title.value_or(""), page.url.value_or("")});
            }
            waiter->send(std::move(pages));
          },
          [this](M::PagesExtractResult& m) {
            std::lock_guard lock(state_mutex_);
            auto waiter = take_waiter(state_.pending_extract, m.request_id);
            if (!waiter) return;
            if (m.ok) {
              // The cover is passed on as it came, while the other absent fields become empty
              // strings.
              waiter->send(PageExtract{m.title.value_or(""), m.source_url.value_or(""), std::move(m.cover),
                                       m.html.value_or("")});
            } else {
              waiter->send(std::unexpected(m.error.value_or("pages.extract failed")));
            }
          },
      },
      message.body);
}

void Core::session_ended(std::uint64_t epoch) {
  {
    std::lock_guard lock(state_mutex_);
    // After session 4 is replaced by 5, session_ended(4) stops here and touches neither the new
    // session nor the waiters.
    if (state_.epoch != epoch) {
      base::log::info(kLogTarget, "extension bridge ignore stale disconnect (epoch {}, current {})", epoch,
                      state_.epoch);
      return;
    }
    state_.disconnect_session();
    // Requests in flight can expect no reply from the ended session, so they are completed with an
    // error. One lock spans all three steps, so nobody sees the session gone while its job is
    // still current.
    state_.fail_waiters(std::string(kNotConnected));
    state_.current_job_id.reset();
  }
  emit_status();
}

}  // namespace postwren::bridge::manager
