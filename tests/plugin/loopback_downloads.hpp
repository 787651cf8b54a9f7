// Download options for a loopback host: its root as the official prefix, its
// "/registry/" as the package registry, trusting the tests' certificate authority.
#pragma once

#include <chrono>

#include "http_peer_test.hpp"
#include "plugin/downloads.hpp"

namespace postwren::plugin::test {

inline downloads::DownloadOptions loopback_downloads(const test_peers::HttpPeer& peer) {
  using namespace std::chrono_literals;
  downloads::DownloadOptions options;
  options.official_prefix = peer.url("/");
  options.registry_base = peer.url("/registry/");
  options.extra_ca_file = test_peers::HttpPeers::test_ca().ca_file();
  options.catalog_time_limit = 3s;
  options.download_time_limit = 3s;
  return options;
}

}  // namespace postwren::plugin::test
