/*
 * Translates the options into command-line arguments for a blog server process, starts it, and
 * reads the calls it received back from its log file.
 */
#include "blog_peer.hpp"

namespace postwren::test_peers {

std::expected<std::unique_ptr<BlogPeer>, std::string> BlogPeer::start(const std::filesystem::path& dir,
                                                                      const Options& options, const TestCa* ca) {
  std::unique_ptr<BlogPeer> peer(new BlogPeer());
  // The authority is needed only while starting; afterwards this flag is enough for endpoint() to
  // choose the scheme.
  peer->tls_ = ca != nullptr;
  peer->log_file_ = dir / "calls.jsonl";
  std::vector<std::string> args = {"--log",      peer->log_file_.string(), "--username", options.username,
                                   "--password", options.password};
  if (options.int_ids) args.push_back("--int-ids");
  // Optional settings add arguments only when set: a drip of 50 ms appends "--drip-ms" and "50".
  if (options.drip) args.insert(args.end(), {"--drip-ms", std::to_string(options.drip->count())});
  // The echo content type is passed only together with a status; set alone it has no effect.
  if (options.echo_status) {
    args.insert(args.end(), {"--echo-status", std::to_string(*options.echo_status), "--echo-content-type",
                             options.echo_content_type});
  }
  if (ca) args.insert(args.end(), {"--cert", ca->server_cert().string(), "--key", ca->server_key().string()});
  auto process = PeerProcess::start(POSTWREN_XMLRPC_BLOG_SCRIPT, args, dir);
  if (!process) return std::unexpected(process.error());
  // Set before the peer is handed out, so endpoint() can dereference it unchecked.
  peer->process_ = std::move(*process);
  return peer;
}

BlogPeer::~BlogPeer() = default;

std::string BlogPeer::endpoint() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(process_->port()) + "/xmlrpc.php";
}

std::vector<nlohmann::json> BlogPeer::calls() const { return read_request_log(log_file_); }

}  // namespace postwren::test_peers
