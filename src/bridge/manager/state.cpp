/*
 * Derives the public status from the session fields, makes pairing tokens, and ends sessions.
 * Ending takes two separate calls: disconnect_session closes the queue and clears the session's
 * fields, while fail_waiters completes the outstanding requests, so a session can be replaced
 * without failing them.
 */
#include "bridge/manager/state.hpp"

#include "base/digest.hpp"
#include "base/random.hpp"

namespace postwren::bridge::manager {

BridgeStatus BridgeState::status(std::chrono::steady_clock::time_point now) const {
  BridgeStatus out;
  out.connected = connected;
  if (!connected) {
    out.session = BridgeSession::Disconnected;
  } else {
    out.session = adapter_sha256 ? BridgeSession::Ready : BridgeSession::Paired;
  }
  out.port = port;
  out.ext_version = ext_version;
  out.protocol_version = protocol_version;
  out.capabilities = capabilities;
  out.adapter_ready = out.session == BridgeSession::Ready;
  out.adapter_sha256 = adapter_sha256;
  out.listen_error = listen_error;
  // Turns false by itself once the deadline passes, without anyone clearing it.
  out.reconnect_requested = reconnect_deadline && now < *reconnect_deadline;
  return out;
}

std::string BridgeState::new_token() {
  auto bytes = base::random::bytes(32);
  return base::digest::to_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void BridgeState::disconnect_session() {
  if (auto queue = std::exchange(outgoing, nullptr)) queue->close();
  connected = false;
  ext_version.reset();
  protocol_version.reset();
  capabilities.clear();
  adapter_sha256.reset();
}

namespace {

template <class W>
void fail_all(WaiterMap<W>& map, const std::string& error) {
  // The map is emptied before the first send, so the sends work on a local copy and no completed
  // waiter stays registered.
  auto waiters = std::exchange(map, {});
  for (auto& [key, waiter] : waiters) waiter.send(std::unexpected(error));
}

}  // namespace

void BridgeState::fail_waiters(const std::string& error) {
  fail_all(pending_sync, error);
  fail_all(pending_auth, error);
  fail_all(pending_deploy, error);
  fail_all(pending_tabs, error);
  fail_all(pending_pages_list, error);
  fail_all(pending_extract, error);
}

}  // namespace postwren::bridge::manager
