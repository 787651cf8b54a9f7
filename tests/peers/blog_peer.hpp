// A self-hosted blog on 127.0.0.1 for the metaWeblog tests: xmlrpc_blog.py, Python's
// XML-RPC server, over plain HTTP or over TLS with a certificate of the test authority;
// at will one that answers slowly or echoes each request back with an error status.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "http_peer.hpp"
#include "peer_process.hpp"

namespace postwren::test_peers {

class BlogPeer {
 public:
  struct Options {
    std::string username = "writer";
    std::string password = "s3cret";
    bool int_ids = false;  // post ids as <int> instead of <string>
    // A slow blog: each reply sends its head, then its body one byte at a time, this
    // far apart.
    std::optional<std::chrono::milliseconds> drip;
    // A broken blog: every request is answered with this status and its own body,
    // labelled with this content type.
    std::optional<int> echo_status;
    std::string echo_content_type = "text/xml";
  };

  // Serves from a fresh child process; over TLS when `ca` is given. `dir` holds the
  // peer's files and must outlive it.
  static std::expected<std::unique_ptr<BlogPeer>, std::string> start(const std::filesystem::path& dir,
                                                                     const Options& options, const TestCa* ca);
  ~BlogPeer();
  BlogPeer(const BlogPeer&) = delete;
  BlogPeer& operator=(const BlogPeer&) = delete;

  // "http(s)://127.0.0.1:<port>/xmlrpc.php"
  std::string endpoint() const;
  // The calls received, oldest first: {"path", "headers", "body", "method", "params"},
  // the body as its raw bytes.
  std::vector<nlohmann::json> calls() const;

 private:
  BlogPeer() = default;

  std::unique_ptr<PeerProcess> process_;
  bool tls_ = false;
  std::filesystem::path log_file_;
};

}  // namespace postwren::test_peers
