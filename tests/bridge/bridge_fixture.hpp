// A bridge on a free loopback port whose time limits only a hang reaches (a test of one
// limit sets that one short), an application handle whose events the test can read, and
// the log records it wrote.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "bridge/manager/handle.hpp"
#include "extension_peer.hpp"
#include "raw_client.hpp"
#include "test_support/bridge_tests.hpp"
#include "test_support/eventually.hpp"
#include "test_support/headless_app.hpp"

namespace postwren::bridge {

using namespace std::chrono_literals;
using manager::BridgeOptions;
using manager::BridgeTimings;
using manager::ExtensionBridgeHandle;
using test_peers::ExtensionPeer;
using test_peers::Json;

inline constexpr std::string_view kToken = "test-pairing-token";

using test_support::count_sent;
using test_support::kNever;
using test_support::kShortLimit;

// The error text of a reply, or "<value>" when it has none.
template <class R>
std::string error_of(const R& reply) {
  return reply ? "<value>" : reply.error();
}

using test_support::eventually;

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() {
    capture_ = std::make_shared<base::log::CaptureSink>();
    base::log::install(base::log::Filter{}, {capture_});
    EXPECT_TRUE(app_.handle().create_window(platform::shell::WindowConfig{}));
  }
  ~BridgeTest() override { base::log::uninstall(); }

  // Patient time limits; the default port, should a test move there, is one the system
  // picks.
  static BridgeOptions patient_options() {
    BridgeOptions options;
    options.default_port = 0;
    options.timings = test_support::patient_bridge_timings();
    return options;
  }

  static BridgeOptions keep_alive_options(std::chrono::milliseconds tick, std::chrono::milliseconds pong,
                                          std::chrono::milliseconds inactivity) {
    BridgeOptions options = patient_options();
    options.timings.connection.tick = tick;
    options.timings.connection.pong = pong;
    options.timings.connection.inactivity = inactivity;
    return options;
  }

  // Creates and starts the bridge.
  ExtensionBridgeHandle& start(BridgeOptions options = patient_options()) {
    bridge_ = std::make_unique<ExtensionBridgeHandle>(ExtensionBridgeHandle::create(port_, kToken, std::move(options)));
    auto started = (*bridge_)->start(app_.handle());
    EXPECT_TRUE(started) << started.error();
    return *bridge_;
  }

  // A test extension that has paired, and nothing more: for a session that a short limit
  // may end at any moment after the pairing.
  std::unique_ptr<ExtensionPeer> peer_paired_only(ExtensionPeer::Options options = {}) {
    auto peer = ExtensionPeer::connect(port_, options);
    EXPECT_TRUE(peer) << peer.error();
    if (!peer) return nullptr;
    auto answer = (*peer)->pair(kToken);
    EXPECT_TRUE(answer && (*answer)["type"] == "hello.ok") << (answer ? answer->text : answer.error());
    return std::move(*peer);
  }

  // A test extension that has paired and whose built-in adapter deployment was answered.
  std::unique_ptr<ExtensionPeer> paired_peer(ExtensionPeer::Options options = {},
                                             const std::vector<std::string>& capabilities = {}) {
    auto peer = ExtensionPeer::connect(port_, options);
    EXPECT_TRUE(peer) << peer.error();
    if (!peer) return nullptr;
    auto before = events("bridge:status").size();
    auto answer = (*peer)->pair(kToken, capabilities);
    EXPECT_TRUE(answer && (*answer)["type"] == "hello.ok") << (answer ? answer->text : answer.error());
    EXPECT_TRUE((*bridge_)->status().adapter_ready);
    if (options.deploy != ExtensionPeer::DeployAnswer::Silent) {
      // Settled: the events of the pairing, of the deploy report and of the deployment's end.
      EXPECT_TRUE((*peer)->wait_for("script.deploy"));
      EXPECT_TRUE(eventually([&] { return events("bridge:status").size() >= before + 3; }));
    }
    return std::move(*peer);
  }

  std::vector<std::string> events(std::string_view name) const {
    std::vector<std::string> out;
    for (auto& e : app_.backend().delivered_events()) {
      if (e.event == name) out.push_back(e.payload_json);
    }
    return out;
  }

  bool logged(std::string_view part) const { return capture_->contains(part); }
  bool eventually_logged(std::string_view part) const {
    return eventually([&] { return logged(part); });
  }

  mutable test_support::HeadlessApp app_;
  std::shared_ptr<base::log::CaptureSink> capture_;
  std::uint16_t port_ = test_peers::free_port();
  std::unique_ptr<ExtensionBridgeHandle> bridge_;
};

}  // namespace postwren::bridge
