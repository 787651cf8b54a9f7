// Loopback blogs for the tests, each started for one test, over TLS with the test
// authority or over plain HTTP: BlogPeers serves any fixture; BlogPeerTest is
// HttpPeerTest with blogs.
#pragma once

#include <memory>
#include <vector>

#include "blog_peer.hpp"
#include "http_peer_test.hpp"

namespace postwren::test_peers {

class BlogPeers {
 public:
  // A blog serving until this object goes.
  BlogPeer& blog(BlogPeer::Options options = {}, bool tls = true) {
    dirs_.push_back(std::make_unique<test_support::TempDir>());
    auto peer = BlogPeer::start(dirs_.back()->path(), options, tls ? &HttpPeers::test_ca() : nullptr);
    if (!peer) {
      ADD_FAILURE() << peer.error();
      std::abort();
    }
    blogs_.push_back(std::move(*peer));
    return *blogs_.back();
  }

 private:
  std::vector<std::unique_ptr<test_support::TempDir>> dirs_;  // outlive the blogs
  std::vector<std::unique_ptr<BlogPeer>> blogs_;
};

class BlogPeerTest : public HttpPeerTest {
 protected:
  BlogPeer& blog(BlogPeer::Options options = {}, bool tls = true) { return blogs_.blog(std::move(options), tls); }

 private:
  BlogPeers blogs_;
};

}  // namespace postwren::test_peers
