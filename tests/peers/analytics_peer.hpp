// A loopback HTTPS analytics service (analytics_peer.py) that records event batches
// and feedback forms and answers each path as the test scripts it: any status, a
// redirect, or no answer at all.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http_peer.hpp"
#include "peer_process.hpp"

namespace postwren::test_peers {

struct Answer {
  std::optional<int> status;  // 200, or 307 with a redirect
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool hang = false;                    // reads the request and never answers
  std::optional<std::string> redirect;  // answers 307 with this Location
};

class AnalyticsPeer {
 public:
  static constexpr const char* kEventsPath = "/api/v0/events";
  static constexpr const char* kFeedbackPath = "/api/v0/feedback";

  // Serves over TLS with a certificate of `ca`; `dir` holds its files and must
  // outlive it.
  static std::expected<std::unique_ptr<AnalyticsPeer>, std::string> start(const std::filesystem::path& dir,
                                                                          const TestCa& ca);
  ~AnalyticsPeer();
  AnalyticsPeer(const AnalyticsPeer&) = delete;
  AnalyticsPeer& operator=(const AnalyticsPeer&) = delete;

  // "https://127.0.0.1:<port>"
  std::string base_url() const;

  // The next requests to `path` get `answers` in turn, every later one `then`.
  void script(const std::string& path, std::vector<Answer> answers, Answer then = {});

  // The requests received so far, oldest first: "method", "path", "headers" (name and
  // value pairs), "body" (the raw bytes), "json" for a JSON body, and "form" for a
  // multipart one (parts with "name", "filename", "content_type", "header_lines" and
  // "data", the raw bytes).
  std::vector<nlohmann::json> requests() const;
  std::vector<nlohmann::json> requests_to(const std::string& path) const;
  // The event batches received, in order of arrival.
  std::vector<nlohmann::json> batches() const;

 private:
  AnalyticsPeer() = default;

  std::unique_ptr<PeerProcess> process_;
  std::filesystem::path dir_;
  std::filesystem::path log_file_;
};

// The value of the first header named `name` (ignoring case) of a recorded request.
std::optional<std::string> header_of(const nlohmann::json& request, std::string_view name);

}  // namespace postwren::test_peers
