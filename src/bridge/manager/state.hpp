// The bridge's shared state: pairing token and port, the paired extension's session,
// the listener's last error, the reconnect request, and the requests waiting for the
// extension's replies. Every member is read and written with the state lock held.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/manager/options.hpp"
#include "bridge/manager/records.hpp"
#include "bridge/manager/reply_slot.hpp"
#include "bridge/server/outbox.hpp"
#include "infra/publishing.hpp"

namespace postwren::bridge::manager {

// Waiters: the sending halves of the reply slots of requests in flight.
using PendingSync = ReplySender<std::vector<infra::publishing::SyncResult>>;
using PendingAuth = ReplySender<AuthResults>;
using PendingDeploy = ReplySender<DeployReport>;
using PendingTabs = ReplySender<PageInfo>;
using PendingPagesList = ReplySender<std::vector<PageInfo>>;
using PendingExtract = ReplySender<PageExtract>;

// Waiters by job id, request id or script id. Registering under a key that is taken
// drops (and so closes) the older waiter.
template <class W>
using WaiterMap = std::map<std::string, W>;

struct BridgeState {
  std::string token;
  // The port the listener is asked to take, and the one it took: the same unless the
  // system picks one for a port of 0.
  std::uint16_t listen_port = kDefaultPort;
  std::uint16_t port = kDefaultPort;
  bool connected = false;
  // Counts accepted hellos, so the end of a replaced session cannot reset its successor.
  std::uint64_t epoch = 0;
  std::optional<std::string> ext_version;
  std::optional<std::uint32_t> protocol_version;
  std::vector<std::string> capabilities;
  std::optional<std::string> adapter_sha256;
  std::optional<std::string> listen_error;
  std::optional<std::chrono::steady_clock::time_point> reconnect_deadline;
  std::optional<std::string> current_job_id;
  std::shared_ptr<server::Outbox> outgoing;
  WaiterMap<PendingSync> pending_sync;
  WaiterMap<PendingAuth> pending_auth;
  WaiterMap<PendingDeploy> pending_deploy;
  WaiterMap<PendingTabs> pending_tabs;
  WaiterMap<PendingPagesList> pending_pages_list;
  WaiterMap<PendingExtract> pending_extract;

  // A snapshot as of `now`.
  BridgeStatus status(std::chrono::steady_clock::time_point now) const;
  // 64 lower-case hexadecimal digits from 32 secure random bytes.
  static std::string new_token();
  // Closes the session's queue and forgets the session; waiters stay for the
  // session's own teardown.
  void disconnect_session();
  // Completes every waiter, in map order, with `error`.
  void fail_waiters(const std::string& error);
};

}  // namespace postwren::bridge::manager
