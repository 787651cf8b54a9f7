// Analytics against a loopback service: a fresh AnalyticsPeer per test, trusted
// through the test authority, and configurations that point at it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analytics/client.hpp"
#include "analytics/config.hpp"
#include "analytics/system_properties.hpp"
#include "analytics_peer.hpp"
#include "http_peer_test.hpp"
#include "raw_client.hpp"
#include "test_support/patience.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::beaconry {

using namespace std::chrono_literals;
using test_peers::AnalyticsPeer;
using test_peers::Answer;

inline constexpr const char* kTestKey = "A-QZ-0123456789";

// The properties of a machine the tests describe.
inline SystemProperties test_properties() {
  SystemProperties props;
  props.os_name = "Debian GNU/Linux";
  props.os_version = "12.0.0";
  props.locale = "de-DE";
  props.engine_version = "2.40.5";
  return props;
}

class AnalyticsTest : public test_peers::HttpPeerTest {
 protected:
  // The service of this test, started on first use.
  AnalyticsPeer& service() {
    if (services_.empty()) add_service();
    return *services_.front();
  }
  // Another service besides the test's own.
  AnalyticsPeer& another_service() {
    if (services_.empty()) add_service();
    return add_service();
  }

  // Time limits that only a hang reaches, so that a busy machine's slow requests are
  // no failures; a test of one limit sets that one short.
  static Limits patient_limits() {
    Limits limits;
    limits.request_timeout = test_support::kNever;
    limits.feedback_connect_timeout = test_support::kNever;
    limits.feedback_stall_timeout = test_support::kNever;
    limits.feedback_timeout = test_support::kNever;
    limits.exit_flush_limit = test_support::kNever;
    return limits;
  }

  // An enabled configuration sending to `host` (the test's service by default).
  Config config_for(const std::string& host, Limits limits = patient_limits()) {
    Options options{.host = host, .limits = limits, .extra_ca_file = test_ca().ca_file()};
    return Config::make(kTestKey, options);
  }
  Config config(Limits limits = patient_limits()) { return config_for(service().base_url(), limits); }

  // A client of the application version 1.2.3 on the test machine.
  static std::unique_ptr<BeaconryClient> client(const Config& config, Clock clock = {}) {
    auto made = BeaconryClient::create(config, "1.2.3", test_properties(), std::move(clock));
    EXPECT_TRUE(made) << made.error();
    return made ? std::move(*made) : nullptr;
  }

  // A base address where nothing listens.
  static std::string closed_address() { return "https://127.0.0.1:" + std::to_string(test_peers::free_port()); }

 private:
  AnalyticsPeer& add_service() {
    dirs_.push_back(std::make_unique<test_support::TempDir>());
    auto peer = AnalyticsPeer::start(dirs_.back()->path(), test_ca());
    if (!peer) {
      ADD_FAILURE() << peer.error();
      std::abort();
    }
    services_.push_back(std::move(*peer));
    return *services_.back();
  }

  std::vector<std::unique_ptr<test_support::TempDir>> dirs_;  // outlive the services
  std::vector<std::unique_ptr<AnalyticsPeer>> services_;
};

}  // namespace postwren::beaconry
