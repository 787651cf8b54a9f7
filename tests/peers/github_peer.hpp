// A fake of GitHub's git data interface for one repository (github_peer.py) on
// loopback HTTPS: an object store with real git ids, trees on top of a base tree,
// fast-forward-only branch moves, a token check and a log of the API requests. The
// test sets the scene through the fake's control requests, which are not logged.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "http_peer.hpp"
#include "platform/http.hpp"

namespace postwren::test_peers {

class PeerProcess;

class GithubPeer {
 public:
  // Serves the repository `owner`/`name`, accepting only "token " + `token`. `dir`
  // holds the fake's files and must outlive it. Control requests that fail throw.
  static std::expected<std::unique_ptr<GithubPeer>, std::string> start(const std::filesystem::path& dir,
                                                                       const TestCa& ca, const std::string& token,
                                                                       const std::string& owner = "acc",
                                                                       const std::string& name = "notes");
  ~GithubPeer();
  GithubPeer(const GithubPeer&) = delete;
  GithubPeer& operator=(const GithubPeer&) = delete;

  // "https://127.0.0.1:<port>", the API base.
  std::string api_base() const;

  // Commits exactly these files (path to bytes, mode 100644) on top of the branch's
  // head, creating the branch when missing; `links` are symbolic links (path to
  // target), `modes` override a file's mode. Returns the commit's id.
  std::string commit(const std::string& branch, const std::map<std::string, std::string>& files,
                     const std::map<std::string, std::string>& links = {},
                     const std::map<std::string, std::string>& modes = {});

  // Commits a tree whose listing is exactly `entries`, whatever they hold.
  struct RawEntry {
    std::string path;
    std::string mode;
    std::string type;
    std::string bytes;
  };
  std::string commit_listing(const std::string& branch, const std::vector<RawEntry>& entries, bool truncated = false);

  struct Branch {
    std::string head;  // empty when there is no such branch
    std::vector<std::string> parents;
    std::string message;
    std::map<std::string, std::string> files;  // path to bytes
    std::map<std::string, std::string> modes;  // path to mode
  };
  Branch branch(const std::string& name) const;

  // Another writer moves the branch just before the next commit is made through the API.
  void race_next_commit(const std::string& branch);
  // The next API request with `method` whose path holds `contains` is answered with
  // this status and body, or never answered at all.
  void answer_next(const std::string& method, const std::string& contains, int status, const std::string& body);
  void stall_next(const std::string& method, const std::string& contains);

  // The API requests so far, oldest first: {"method", "path", "headers", "body"}.
  std::vector<nlohmann::json> requests() const;

 private:
  GithubPeer() = default;
  nlohmann::json control(const std::string& method, const std::string& path, const nlohmann::json& body) const;

  std::unique_ptr<PeerProcess> process_;
  std::filesystem::path log_file_;
  std::unique_ptr<platform::http::Client> client_;
};

}  // namespace postwren::test_peers
