#include "blog_peer.hpp"

#include "peer_process.hpp"

namespace postwren::test_peers {

std::expected<std::unique_ptr<BlogPeer>, std::string> BlogPeer::start(const std::filesystem::path& dir,
                                                                      const Options& options, const TestCa* ca) {
  std::unique_ptr<BlogPeer> peer(new BlogPeer());
  peer->tls_ = ca != nullptr;
  peer->log_file_ = dir / "calls.jsonl";
  std::vector<std::string> argv = {POSTWREN_PYTHON3, POSTWREN_XMLRPC_BLOG_SCRIPT,
                                   "--log",          peer->log_file_.string(),
                                   "--username",     options.username,
                                   "--password",     options.password};
  if (options.int_ids) argv.push_back("--int-ids");
  if (ca) argv.insert(argv.end(), {"--cert", ca->server_cert().string(), "--key", ca->server_key().string()});
  auto started = peer_process::start_listening(argv, dir / "blog.log");
  if (!started) return std::unexpected("blog peer: " + started.error());
  peer->pid_ = started->pid;
  peer->port_ = started->port;
  return peer;
}

BlogPeer::~BlogPeer() { peer_process::stop(pid_); }

std::string BlogPeer::endpoint() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/xmlrpc.php";
}

std::vector<nlohmann::json> BlogPeer::calls() const { return peer_process::read_request_log(log_file_); }

}  // namespace postwren::test_peers
