// Helpers of the GitHub sync tests: a fake GitHub started per test on loopback HTTPS,
// the endpoint that points the client at it, and the fake's request log as
// "METHOD path" lines.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "github_peer.hpp"
#include "http_peer_test.hpp"
#include "test_support/patience.hpp"
#include "test_support/temp_dir.hpp"
#include "workspace_sync/github_client.hpp"

namespace postwren::workspace_sync::testing {

inline constexpr const char* kToken = "ghp_test-token";

class GithubTest : public test_peers::HttpPeerTest {
 protected:
  test_peers::GithubPeer& fake() {
    if (!fake_) {
      auto started = test_peers::GithubPeer::start(fake_dir_.path(), test_ca(), kToken);
      if (!started) {
        ADD_FAILURE() << started.error();
        std::abort();
      }
      fake_ = std::move(*started);
    }
    return *fake_;
  }

  // Limits that only a hang reaches; a test of a silent server sets its own short.
  github::Endpoint endpoint() {
    return github::Endpoint{.api_base = fake().api_base(),
                            .extra_ca_file = test_ca().ca_file(),
                            .connect_timeout = test_support::kHangGuard,
                            .stall_timeout = test_support::kHangGuard};
  }

  // The API requests made since the last call, as "GET /repos/acc/notes/git/...".
  std::vector<std::string> new_requests() {
    const auto all = fake().requests();
    std::vector<std::string> out;
    for (std::size_t i = seen_; i < all.size(); ++i) {
      out.push_back(all[i]["method"].get<std::string>() + " " + all[i]["path"].get<std::string>());
    }
    seen_ = all.size();
    return out;
  }

 private:
  test_support::TempDir fake_dir_;
  std::unique_ptr<test_peers::GithubPeer> fake_;
  std::size_t seen_ = 0;
};

}  // namespace postwren::workspace_sync::testing
