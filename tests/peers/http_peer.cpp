/*
 * Prepares the files a loopback HTTP(S) server needs and runs that server as a Python child
 * process. TestCa::create() makes an authority and a server certificate with openssl;
 * HttpPeer::start() writes the response bodies and a JSON route table to `dir`, then passes their
 * location and the optional certificate to the script. After that the two sides share files:
 * set_body() swaps a body file, and requests() reads the log.
 */
#include "http_peer.hpp"

#include <fstream>

#include "peer_process.hpp"

namespace postwren::test_peers {

namespace fs = std::filesystem;

namespace {

// The temporary stream is flushed and closed at the end of this statement, so a process started
// afterwards sees the whole file.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

// The steps depend on their order: first the authority's key and certificate, then the server's
// key and signing request, then the certificate signed with the authority's key.
std::expected<TestCa, std::string> TestCa::create(const fs::path& dir) {
  const std::string d = dir.string() + "/";
  const fs::path log = dir / "openssl.log";
  // With -nodes the keys are written unencrypted, so openssl asks for no passphrase.
  const std::vector<std::string> ec_key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  // Puts the key options between the two parts: {"openssl", "req"} becomes "openssl req -newkey ec
  // ... -nodes -keyout ...".
  auto with_key = [&](std::vector<std::string> head, std::vector<std::string> tail) {
    head.insert(head.end(), ec_key.begin(), ec_key.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // Handed to the signing step through -extfile. Clients check the address they connect to against
  // subjectAltName, so the IP entry must be there.
  write_file(dir / "server.ext",
             "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
  const std::vector<std::vector<std::string>> steps = {
      with_key({"openssl", "req", "-x509"},
               {"-keyout", d + "ca.key", "-out", d + "ca.pem", "-days", "2", "-subj", "/CN=PostWren Test CA", "-addext",
                "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}),
      with_key({"openssl", "req"}, {"-keyout", d + "server.key", "-out", d + "server.csr", "-subj", "/CN=127.0.0.1"}),
      {"openssl", "x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key",
       "-CAcreateserial", "-out", d + "server.pem", "-days", "2", "-extfile", d + "server.ext"},
  };
  // Stops at the first failure, because later steps read the files of earlier ones.
  for (const auto& step : steps) {
    if (auto done = run_command(step, log); !done) return std::unexpected(done.error());
  }
  TestCa ca;
  ca.ca_file_ = dir / "ca.pem";
  ca.server_cert_ = dir / "server.pem";
  ca.server_key_ = dir / "server.key";
  return ca;
}

std::expected<std::unique_ptr<HttpPeer>, std::string> HttpPeer::start(const fs::path& dir,
                                                                      const std::map<std::string, Route>& routes,
                                                                      const TestCa* ca) {
  // Indexed by the value of Route::Stall, so the order must match that enum: InBody is 2 and gives
  // "in_body".
  static const char* kStalls[] = {"none", "before_head", "in_body", "after_body"};
  std::unique_ptr<HttpPeer> peer(new HttpPeer());
  nlohmann::json table = nlohmann::json::object();
  int n = 0;
  for (const auto& [path, route] : routes) {
    // Bodies are numbered in the map's path order, body-0, body-1 and so on, because a route's
    // path holds slashes. Keeping them out of the table lets them be bytes that JSON cannot carry,
    // and lets set_body() replace one later.
    const fs::path body_file = dir / ("body-" + std::to_string(n++));
    write_file(body_file, route.body);
    peer->body_files_[path] = body_file;
    table[path] = {{"status", route.status},           {"headers", route.headers},
                   {"body_file", body_file.string()},  {"stall", kStalls[static_cast<int>(route.stall)]},
                   {"early_hints", route.early_hints}, {"omit_length", route.omit_length},
                   {"keep_alive", route.keep_alive}};
  }
  const fs::path routes_file = dir / "routes.json";
  write_file(routes_file, table.dump());

  peer->tls_ = ca != nullptr;
  peer->log_file_ = dir / "requests.jsonl";
  std::vector<std::string> args = {"--routes", routes_file.string(), "--log", peer->log_file_.string()};
  // Without these two arguments the script serves plain HTTP; url() picks its scheme from the
  // matching tls_.
  if (ca) args.insert(args.end(), {"--cert", ca->server_cert().string(), "--key", ca->server_key().string()});
  auto process = PeerProcess::start(POSTWREN_HTTP_PEER_SCRIPT, args, dir);
  if (!process) return std::unexpected(process.error());
  peer->process_ = std::move(*process);
  return peer;
}

HttpPeer::~HttpPeer() = default;

std::uint16_t HttpPeer::port() const { return process_->port(); }

// `path` must be one of the routes given to start(); at() throws std::out_of_range for another.
void HttpPeer::set_body(const std::string& path, const std::string& body) {
  // A new file renamed over the old one, so that a request never reads half of it.
  const fs::path file = body_files_.at(path);
  // The new file lies in the same folder, as rename() replaces a file atomically only within one
  // file system.
  const fs::path next = file.string() + ".next";
  write_file(next, body);
  fs::rename(next, file);
}

std::string HttpPeer::url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) + path;
}

std::vector<nlohmann::json> HttpPeer::requests() const { return read_request_log(log_file_); }

}  // namespace postwren::test_peers
