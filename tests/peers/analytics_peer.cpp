/*
 * Runs an HTTPS server as a child process and talks to it over two channels. Scripted answers go
 * to the process as one-line JSON commands, and the requests it received are read back from a log
 * with one JSON object per line. Bodies travel as base64 both ways, so arbitrary bytes survive the
 * JSON. The log is read afresh on each query, and the narrower queries filter that result.
 */
#include "analytics_peer.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <stdexcept>

#include "base/base64.hpp"
#include "peer_process.hpp"

namespace postwren::test_peers {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Text that is not valid base64 gives an empty string, which a caller cannot tell from an empty
// body.
std::string decoded(const json& base64_text) {
  auto bytes = base::base64::decode(base64_text.get<std::string>());
  return bytes ? *bytes : std::string();
}

json answer_json(const Answer& a) {
  json out = {{"body", base::base64::encode(a.body)}, {"headers", a.headers}, {"hang", a.hang}};
  // Status and redirect are left out when unset, so that the script can tell "not given" from a
  // value.
  if (a.status) out["status"] = *a.status;
  if (a.redirect) out["redirect"] = *a.redirect;
  return out;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal reads as many characters from b
  // as a has. The casts matter too: std::tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::expected<std::unique_ptr<AnalyticsPeer>, std::string> AnalyticsPeer::start(const fs::path& dir, const TestCa& ca) {
  std::unique_ptr<AnalyticsPeer> peer(new AnalyticsPeer());
  peer->dir_ = dir;
  peer->log_file_ = dir / "requests.jsonl";
  auto process = PeerProcess::start(
      POSTWREN_ANALYTICS_PEER_SCRIPT,
      {"--log", peer->log_file_.string(), "--cert", ca.server_cert().string(), "--key", ca.server_key().string()}, dir);
  if (!process) return std::unexpected(process.error());
  peer->process_ = std::move(*process);
  return peer;
}

AnalyticsPeer::~AnalyticsPeer() = default;

std::string AnalyticsPeer::base_url() const { return "https://127.0.0.1:" + std::to_string(process_->port()); }

void AnalyticsPeer::script(const std::string& path, std::vector<Answer> answers, Answer then) {
  json command = {{"path", path}, {"answers", json::array()}, {"then", answer_json(then)}};
  for (const auto& a : answers) command["answers"].push_back(answer_json(a));
  // Waits for the acknowledgement, so a request sent after script() returns meets the new answers.
  if (process_->ask(command.dump()) != "OK\n") {
    throw std::runtime_error("the analytics peer did not take its script: " + read_file(dir_ / "peer.log"));
  }
}

std::vector<json> AnalyticsPeer::requests() const {
  std::vector<json> out;
  std::istringstream lines(read_file(log_file_));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    auto request = json::parse(line);
    // From here the string holds raw bytes, so dump() on a recorded request can throw when they
    // are not valid UTF-8.
    request["body"] = decoded(request["body"]);
    if (request.contains("form")) {
      for (auto& part : request["form"]) part["data"] = decoded(part["data"]);
    }
    out.push_back(std::move(request));
  }
  return out;
}

std::vector<json> AnalyticsPeer::requests_to(const std::string& path) const {
  std::vector<json> out;
  for (auto& r : requests()) {
    if (r["path"] == path) out.push_back(std::move(r));
  }
  return out;
}

std::vector<json> AnalyticsPeer::batches() const {
  std::vector<json> out;
  // A request without a JSON body yields null instead of being skipped, so the size still equals
  // the number of requests.
  for (auto& r : requests_to(kEventsPath)) out.push_back(r.value("json", json()));
  return out;
}

std::optional<std::string> header_of(const json& request, std::string_view name) {
  for (const auto& h : request["headers"]) {
    if (same_ignoring_case(h[0].get<std::string>(), name)) return h[1].get<std::string>();
  }
  return std::nullopt;
}

}  // namespace postwren::test_peers
