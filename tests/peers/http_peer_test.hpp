// Loopback peers for tests that make outgoing requests: peers started per test, all
// over TLS with one certificate authority made for the whole test process, and client
// options that trust it. HttpPeers serves any fixture; HttpPeerTest is the GoogleTest
// fixture built on it.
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

class HttpPeers {
 public:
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

  // A peer serving `routes` until this object goes; over TLS unless `tls` is false.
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
  // Declared first, so the peers stop before their folders go.
  std::vector<std::unique_ptr<test_support::TempDir>> dirs_;
  std::vector<std::unique_ptr<HttpPeer>> peers_;
};

class HttpPeerTest : public ::testing::Test {
 protected:
  static const TestCa& test_ca() { return HttpPeers::test_ca(); }
  HttpPeer& serve(const std::map<std::string, Route>& routes, bool tls = true) { return peers_.serve(routes, tls); }
  static platform::http::Options trusting(platform::http::Options options = {}) {
    return HttpPeers::trusting(std::move(options));
  }

 private:
  HttpPeers peers_;
};

}  // namespace postwren::test_peers
