// HttpPeerTest with loopback blogs: each started for one test, over TLS with the test
// authority or over plain HTTP.
#pragma once

#include <memory>
#include <vector>

#include "blog_peer.hpp"
#include "http_peer_test.hpp"

namespace postwren::test_peers {

class BlogPeerTest : public HttpPeerTest {
 protected:
  BlogPeer& blog(BlogPeer::Options options = {}, bool tls = true) {
    blog_dirs_.push_back(std::make_unique<test_support::TempDir>());
    auto peer = BlogPeer::start(blog_dirs_.back()->path(), options, tls ? &test_ca() : nullptr);
    if (!peer) {
      ADD_FAILURE() << peer.error();
      std::abort();
    }
    blogs_.push_back(std::move(*peer));
    return *blogs_.back();
  }

 private:
  std::vector<std::unique_ptr<test_support::TempDir>> blog_dirs_;  // outlive the blogs
  std::vector<std::unique_ptr<BlogPeer>> blogs_;
};

}  // namespace postwren::test_peers
