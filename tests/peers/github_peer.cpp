/*
 * Starts a Python script that stands in for GitHub on loopback HTTPS and steers it from the test.
 * start() builds an HTTP client that trusts the test authority, launches the script and keeps both
 * in one object. The methods that set the scene, and branch(), go through control(), which sends
 * one JSON request under /_fake/ and parses the JSON reply. requests() instead reads the log file
 * whose path start() gave the script, so it sends nothing to the server.
 */
#include "github_peer.hpp"

#include <stdexcept>

#include "base/base64.hpp"
#include "peer_process.hpp"

namespace postwren::test_peers {

namespace fs = std::filesystem;
namespace http = platform::http;

// The object is filled in step by step; an early return destroys what it holds so far, so a caller
// never gets a peer that lacks its client or its process.
std::expected<std::unique_ptr<GithubPeer>, std::string> GithubPeer::start(const fs::path& dir, const TestCa& ca,
                                                                          const std::string& token,
                                                                          const std::string& owner,
                                                                          const std::string& name) {
  std::unique_ptr<GithubPeer> peer(new GithubPeer());
  peer->log_file_ = dir / "requests.jsonl";
  auto client =
      http::Client::create(http::Options{.total_timeout = std::chrono::seconds(20), .extra_ca_file = ca.ca_file()});
  if (!client) return std::unexpected(client.error());
  peer->client_ = std::make_unique<http::Client>(std::move(*client));
  // The server certificate comes from the same authority that the client above was told to trust;
  // otherwise the TLS handshake of control() would fail.
  auto process = PeerProcess::start(POSTWREN_GITHUB_PEER_SCRIPT,
                                    {"--log", peer->log_file_.string(), "--token", token, "--owner", owner, "--repo",
                                     name, "--cert", ca.server_cert().string(), "--key", ca.server_key().string()},
                                    dir);
  if (!process) return std::unexpected(process.error());
  peer->process_ = std::move(*process);
  return peer;
}

// Defined here because the header only forward-declares PeerProcess, and unique_ptr needs the
// complete type to delete it.
GithubPeer::~GithubPeer() = default;

std::string GithubPeer::api_base() const { return "https://127.0.0.1:" + std::to_string(process_->port()); }

// A transport error and a reply without a success status both become a runtime_error, so callers
// use the result unchecked. The reply must be JSON even where the caller drops it, since parse()
// throws otherwise.
nlohmann::json GithubPeer::control(const std::string& method, const std::string& path,
                                   const nlohmann::json& body) const {
  http::Request request{.method = method, .url = api_base() + "/_fake/" + path};
  // GET callers pass null as the body, which is not sent.
  if (method != "GET") request.body = body.dump();
  auto response = client_->perform(request);
  if (!response) throw std::runtime_error("fake GitHub control " + path + ": " + response.error().message());
  if (!response->head.success()) throw std::runtime_error("fake GitHub control " + path + ": " + response->body);
  return nlohmann::json::parse(response->body);
}

std::string GithubPeer::commit(const std::string& branch, const std::map<std::string, std::string>& files,
                               const std::map<std::string, std::string>& links,
                               const std::map<std::string, std::string>& modes) {
  // Made an object up front, so that empty `files` are sent as {} and not as null. The bytes
  // travel as base64 because dump() throws on a string that is not valid UTF-8.
  nlohmann::json encoded = nlohmann::json::object();
  for (const auto& [path, bytes] : files) encoded[path] = base::base64::encode(bytes);
  return control("POST", "commit",
                 {{"branch", branch}, {"files", encoded}, {"links", links}, {"modes", modes}})["commit"];
}

std::string GithubPeer::commit_listing(const std::string& branch, const std::vector<RawEntry>& entries,
                                       bool truncated) {
  // An array, unlike the object in commit(), keeps the order of the entries and can hold the same
  // path twice.
  nlohmann::json listed = nlohmann::json::array();
  for (const auto& e : entries) {
    listed.push_back({{"path", e.path}, {"mode", e.mode}, {"type", e.type}, {"base64", base::base64::encode(e.bytes)}});
  }
  return control("POST", "hostile", {{"branch", branch}, {"entries", listed}, {"truncated", truncated}})["commit"];
}

GithubPeer::Branch GithubPeer::branch(const std::string& name) const {
  const auto state = control("GET", "state?branch=" + name, nullptr);
  Branch out;
  // A null head means there is no such branch; the other keys are not read then.
  if (state["head"].is_null()) return out;
  out.head = state["head"];
  out.parents = state["parents"].get<std::vector<std::string>>();
  out.message = state["message"];
  for (const auto& [path, file] : state["files"].items()) {
    out.files[path] = *base::base64::decode(file["base64"].get<std::string>());
    out.modes[path] = file["mode"];
  }
  return out;
}

void GithubPeer::race_next_commit(const std::string& branch) { control("POST", "race", {{"branch", branch}}); }

void GithubPeer::answer_next(const std::string& method, const std::string& contains, int status,
                             const std::string& body) {
  control("POST", "respond", {{"method", method}, {"contains", contains}, {"status", status}, {"body", body}});
}

// Sends the same command as answer_next(), with "stall" in place of a status and a body.
void GithubPeer::stall_next(const std::string& method, const std::string& contains) {
  control("POST", "respond", {{"method", method}, {"contains", contains}, {"stall", true}});
}

std::vector<nlohmann::json> GithubPeer::requests() const { return read_request_log(log_file_); }

}  // namespace postwren::test_peers
