// Download options for a loopback host: its root as the official prefix, its
// "/registry/" as the package registry, trusting the tests' certificate authority.
#pragma once

#include <chrono>

#include "http_peer_test.hpp"
#include "plugin/downloads.hpp"
#include "test_support/patience.hpp"

namespace postwren::plugin::test {

inline downloads::DownloadOptions loopback_downloads(const test_peers::HttpPeer& peer) {
  downloads::DownloadOptions options;
  options.official_prefix = peer.url("/");
  options.registry_base = peer.url("/registry/");
  options.extra_ca_file = test_peers::HttpPeers::test_ca().ca_file();
  // Only a hang reaches these; a test of a silent host sets its own short.
  options.catalog_time_limit = test_support::kHangGuard;
  options.download_time_limit = test_support::kHangGuard;
  return options;
}

}  // namespace postwren::plugin::test
