#include "analytics_peer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <sstream>

#include "base/base64.hpp"
#include "peer_process.hpp"

namespace postwren::test_peers {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string decoded(const json& base64_text) {
  auto bytes = base::base64::decode(base64_text.get<std::string>());
  return bytes ? *bytes : std::string();
}

json answer_json(const Answer& a) {
  json out = {{"body", base::base64::encode(a.body)}, {"headers", a.headers}, {"hang", a.hang}};
  if (a.status) out["status"] = *a.status;
  if (a.redirect) out["redirect"] = *a.redirect;
  return out;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::expected<std::unique_ptr<AnalyticsPeer>, std::string> AnalyticsPeer::start(const fs::path& dir,
                                                                                 const TestCa& ca) {
  std::unique_ptr<AnalyticsPeer> peer(new AnalyticsPeer());
  peer->dir_ = dir;
  peer->log_file_ = dir / "requests.jsonl";
  write_file(peer->log_file_, "");
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe failed"));
  auto pid = spawn({POSTWREN_PYTHON3, POSTWREN_ANALYTICS_PEER_SCRIPT, "--log", peer->log_file_.string(), "--cert",
                    ca.server_cert().string(), "--key", ca.server_key().string()},
                   dir / "peer.log", out[1], in[0]);
  ::close(in[0]);
  ::close(out[1]);
  peer->control_fd_ = in[1];
  peer->reply_fd_ = out[0];
  if (!pid) return std::unexpected(pid.error());
  peer->pid_ = *pid;
  const std::string line = read_line(peer->reply_fd_, 20);
  if (!line.starts_with("PORT ")) return std::unexpected("analytics peer did not start: " + read_file(dir / "peer.log"));
  peer->port_ = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
  return peer;
}

AnalyticsPeer::~AnalyticsPeer() {
  kill_and_reap(pid_);
  if (control_fd_ >= 0) ::close(control_fd_);
  if (reply_fd_ >= 0) ::close(reply_fd_);
}

std::string AnalyticsPeer::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

void AnalyticsPeer::script(const std::string& path, std::vector<Answer> answers, Answer then) {
  json command = {{"path", path}, {"answers", json::array()}, {"then", answer_json(then)}};
  for (const auto& a : answers) command["answers"].push_back(answer_json(a));
  const std::string line = command.dump() + "\n";
  if (::write(control_fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
      read_line(reply_fd_, 20) != "OK\n") {
    throw std::runtime_error("the analytics peer did not take its script: " + read_file(dir_ / "peer.log"));
  }
}

std::vector<json> AnalyticsPeer::requests() const {
  std::vector<json> out;
  std::istringstream lines(read_file(log_file_));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    auto request = json::parse(line);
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
