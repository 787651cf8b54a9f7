// A GoogleTest fixture for code that makes outgoing requests: loopback peers started
// per test, all over TLS with one certificate authority made for the whole test
// process, and client options that trust it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "http_peer.hpp"
#include "platform/http.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::test_peers {

class HttpPeerTest : public ::testing::Test {
 protected:
  // The process's test authority, made on first use; its folder goes at exit.
  static const TestCa& test_ca() {
    static test_support::TempDir dir;
    static const auto ca = TestCa::create(dir.path());
    if (!ca) {
      ADD_FAILURE() << ca.error();
      std::abort();
    }
    return *ca;
  }

  // A peer serving `routes` until the test ends; over TLS unless `tls` is false.
  HttpPeer& serve(const std::map<std::string, Route>& routes, bool tls = true) {
    dirs_.push_back(std::make_unique<test_support::TempDir>());
    auto peer = HttpPeer::start(dirs_.back()->path(), routes, tls ? &test_ca() : nullptr);
    if (!peer) {
      ADD_FAILURE() << peer.error();
      std::abort();
    }
    peers_.push_back(std::move(*peer));
    return *peers_.back();
  }

  // Options that trust the test authority, with a limit that ends a hung test.
  static platform::http::Options trusting(platform::http::Options options = {}) {
    options.extra_ca_file = test_ca().ca_file();
    if (!options.total_timeout) options.total_timeout = std::chrono::seconds(20);
    return options;
  }

 private:
  std::vector<std::unique_ptr<test_support::TempDir>> dirs_;  // outlive the peers
  std::vector<std::unique_ptr<HttpPeer>> peers_;
};

}  // namespace postwren::test_peers
