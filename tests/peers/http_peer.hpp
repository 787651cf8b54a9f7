// Loopback HTTP(S) servers for the tests of outgoing requests: a test certificate
// authority made with the openssl command, and http_peer.py serving a table of routes
// on 127.0.0.1 over TLS with a certificate of that authority, or over plain HTTP.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace postwren::test_peers {

class PeerProcess;

// A certificate authority and a server certificate it signed for 127.0.0.1 and
// localhost, valid for two days, made in `dir`.
class TestCa {
 public:
  static std::expected<TestCa, std::string> create(const std::filesystem::path& dir);

  const std::filesystem::path& ca_file() const { return ca_file_; }
  const std::filesystem::path& server_cert() const { return server_cert_; }
  const std::filesystem::path& server_key() const { return server_key_; }

 private:
  std::filesystem::path ca_file_, server_cert_, server_key_;
};

// How the peer answers one path.
struct Route {
  enum class Stall {
    None,
    BeforeHead,  // reads the request and never answers
    InBody,      // sends the head and half of the body, then nothing more
    AfterBody,   // sends the whole response, then holds the connection open
  };
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Stall stall = Stall::None;
  bool early_hints = false;  // an interim 103 head before the response
  // No Content-Length of the peer's own: the body ends when the connection closes
  // (a Content-Length among `headers` is then sent as it stands).
  bool omit_length = false;
  // Answers as HTTP/1.1 and keeps the connection open for the next request (otherwise
  // the peer answers as HTTP/1.0 and closes the connection after the response).
  bool keep_alive = false;
};

class HttpPeer {
 public:
  // Serves `routes` (by path) from a fresh child process; over TLS when `ca` is given.
  // `dir` holds the peer's files and must outlive it.
  static std::expected<std::unique_ptr<HttpPeer>, std::string> start(const std::filesystem::path& dir,
                                                                     const std::map<std::string, Route>& routes,
                                                                     const TestCa* ca);
  ~HttpPeer();
  HttpPeer(const HttpPeer&) = delete;
  HttpPeer& operator=(const HttpPeer&) = delete;

  std::uint16_t port() const;
  // Replaces the body the route of `path` answers with, from the next request on
  // (documents that name the peer's own address are written once it listens).
  void set_body(const std::string& path, const std::string& body);
  // "https://127.0.0.1:<port><path>" (http without TLS).
  std::string url(const std::string& path) const;
  // The requests received so far, oldest first: {"method", "path", "headers", "body"},
  // the body as its raw bytes.
  std::vector<nlohmann::json> requests() const;

 private:
  HttpPeer() = default;

  std::unique_ptr<PeerProcess> process_;
  bool tls_ = false;
  std::filesystem::path log_file_;
  std::map<std::string, std::filesystem::path> body_files_;
};

}  // namespace postwren::test_peers
