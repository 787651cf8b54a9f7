// Time limits for a bridge under test, and a count of what it sent.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "bridge/manager/options.hpp"
#include "test_support/patience.hpp"

namespace postwren::test_support {

// A limit that a test of that limit waits out.
inline constexpr std::chrono::milliseconds kShortLimit = std::chrono::milliseconds(300);

// Every limit of the bridge far past what a test waits (kNever), so that a busy machine
// cannot end a session or a request that a test still works with; a test of one limit
// sets that one short. Ticks come often, for the tests that count pings, and the wait
// for a ready extension looks often.
inline bridge::manager::BridgeTimings patient_bridge_timings() {
  bridge::manager::BridgeTimings t;
  t.connection.handshake = kNever;
  t.connection.hello = kNever;
  t.connection.tick = std::chrono::milliseconds(50);
  t.connection.pong = kNever;
  t.connection.inactivity = kNever;
  t.ready_wait = kNever;
  t.ready_poll = std::chrono::milliseconds(10);
  t.reconnect = kNever;
  t.auth = kNever;
  t.sync = kNever;
  t.deploy = kNever;
  t.tabs = kNever;
  t.pages_list = kNever;
  t.extract = kNever;
  return t;
}

// How many messages of `type` the bridge has sent `peer` (a test extension), all that it
// sent before this call included: the bridge sends its messages in order, so an
// acknowledgement sent now is waited for first.
template <class Bridge, class Peer>
std::size_t count_sent(Bridge& bridge, Peer& peer, const std::string& type) {
  const std::string marker = "sent-after-the-" + type;
  bridge->send_bridge_ack(type, marker);
  while (auto ack = peer.wait_for("bridge.ack")) {
    if ((*ack)["refId"] == marker) return peer.count(type);
  }
  ADD_FAILURE() << "the acknowledgement sent after the " << type << " never came";
  return peer.count(type);
}

}  // namespace postwren::test_support
