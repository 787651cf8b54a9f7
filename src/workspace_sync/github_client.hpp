// One branch of one GitHub repository through GitHub's git data REST interface: the
// branch head, the Markdown files of a tree, raw blobs, and the three writes of a push
// (a tree on top of a base tree, a commit, the branch moved without force).
//
//   auto repo = github::Repository::open(endpoint, *github::parse_repo("acc/notes"), token);
//   auto head = repo->get_branch_info("main");
//
// Every request goes to the endpoint's API base with the headers Authorization
// ("token " and the token), Accept and User-Agent ("PostWren"), in that order, with
// Content-Type between the last two for writes. The token goes nowhere else: the base
// must be https, no redirect is followed, and owner, repository and branch segments
// are percent-encoded into the path, so a setting cannot steer a request elsewhere.
// Only object ids of 40 or 64 lower-case hexadecimal digits are put into a path.
//
// Thread rules: a Repository holds only its settings; its calls block until GitHub
// answers or a time limit ends the request, so they belong on the blocking pool. Calls
// may run from several threads at once.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "base/json/value.hpp"
#include "platform/http.hpp"
#include "postwren/build_settings.hpp"

namespace postwren::workspace_sync::github {

// Where GitHub is and how long to wait for it: the build settings, unless a test hands
// in a loopback server and its certificate authority.
struct Endpoint {
  std::string api_base = std::string(build::kGithubApiBase);
  std::optional<std::filesystem::path> extra_ca_file;
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
  // Longest wait with nothing sent or received; a large push is not cut short.
  std::chrono::milliseconds stall_timeout = std::chrono::seconds(60);
};

struct RepoName {
  std::string owner;
  std::string name;

  friend bool operator==(const RepoName&, const RepoName&) = default;
};

// The repository setting as owner and name. Every occurrence of the web host's https
// prefix ("https://github.com/"), then of its http prefix, then of the bare host
// ("github.com/") is removed; the rest is split at "/" and its first two pieces, kept
// as they are, are the owner and the name, so "acc/notes",
// "https://github.com/acc/notes/tree/main" and "github.com/acc/notes" name one
// repository. Fewer than two pieces, or an owner or name that is "." or "..", fail with
// "Path resolution failed: Invalid repo format, expected owner/repo".
AppResult<RepoName> parse_repo(std::string_view setting, std::string_view web_host = build::kGithubWebHost);

// The branch head as GitHub gives it.
struct BranchHead {
  std::string tree_sha;
  std::string commit_sha;
};

// What a tree holds at Markdown paths (relative to the repository root,
// "/"-separated).
struct RemoteTree {
  // The Markdown files: path to blob id.
  std::map<std::string, std::string> files;
  // Every other entry whose path ends with ".md" (a symbolic link, a folder, a
  // submodule): path to what it is, as "a folder on the branch". Such a path is taken,
  // though it holds no Markdown file.
  std::map<std::string, std::string> occupied;

  friend bool operator==(const RemoteTree&, const RemoteTree&) = default;
};

// One change of a new tree: a file with its new text or with a blob already stored,
// or a deletion.
struct TreeChange {
  std::string path;
  std::optional<std::string> content;   // the text, sent inside the tree request
  std::optional<std::string> blob_sha;  // a blob made with create_blob
  // Neither: the path is deleted.
};

// Every "{body}" in the errors below is the start of the answer's body (300 bytes, and
// how long it was when it was cut), every "{id}" the start of a malformed id (no longer
// than an id can be), each with the token hidden in every form a server might echo it
// in (reply_text::quote).
class Repository {
 public:
  // Fails (HttpClient) when the API base is not https, the token holds a control
  // character, or the HTTP client cannot be made.
  static AppResult<Repository> open(const Endpoint& endpoint, const RepoName& repo, std::string token);

  // Reads the branch's ref, then its commit. Errors: "GitHub API error: {body}" for a
  // ref request answered outside 2xx; "Missing object in ref", "Missing commit sha",
  // "Missing tree sha"; "Malformed object id from GitHub: {id}".
  AppResult<BranchHead> get_branch_info(std::string_view branch) const;

  // The tree's Markdown files: entries of type "blob" with mode 100644 or 100755 whose
  // path ends with ".md" and is a plain relative path (no empty, "." or ".." segment,
  // no leading "/"). Links, submodules and folders at such paths are listed as
  // occupied. Errors: "GitHub API error: {body}", "Missing tree array", "GitHub tree
  // listing is truncated" (a partial listing would read as deletions), a malformed
  // blob id.
  AppResult<RemoteTree> get_tree_entries(std::string_view tree_sha) const;

  // The blob's bytes exactly as stored.
  AppResult<std::string> get_blob_content(std::string_view blob_sha) const;

  // A blob of any bytes, sent in Base64 (a tree request carries only text); returns
  // its id. Errors: "GitHub create blob error: {body}", "Missing blob sha in response".
  AppResult<std::string> create_blob(std::string_view bytes) const;
  // A new tree: the base tree with `changes` applied (mode 100644, type blob). Errors:
  // "GitHub create tree error: {body}", "Missing tree sha in response".
  AppResult<std::string> create_tree_with_items(std::string_view base_tree_sha,
                                                const std::vector<TreeChange>& changes) const;
  // A commit of the tree with one parent. Errors: "GitHub create commit error: {body}",
  // "Missing commit sha in response".
  AppResult<std::string> create_commit(std::string_view message, std::string_view tree_sha,
                                       std::string_view parent_sha) const;
  // Moves the branch to the commit, refused by GitHub unless it is a fast forward.
  // Errors: "GitHub update ref error: {body}".
  AppResult<void> update_ref(std::string_view branch, std::string_view commit_sha) const;

 private:
  Repository(platform::http::Client client, std::string base, std::string token)
      : client_(std::move(client)), base_(std::move(base)), token_(std::move(token)) {}

  struct Reply;
  AppResult<Reply> send(std::string_view method, const std::string& path, std::string_view accept,
                        std::optional<std::string> body = std::nullopt) const;
  // "{what}: {body}" for an answer outside 2xx, with the token hidden should the
  // server have echoed the request.
  AppError refusal(std::string_view what, const Reply& reply) const;
  // A write: `request` sent as compact JSON with `method` to `path`. Its answer when it
  // is a success, else refusal(`refused`, answer).
  AppResult<Reply> write(std::string_view method, const std::string& path, const base::json::Value& request,
                         std::string_view refused) const;
  // A write that makes an object: the id of the answer's top-level "sha", else
  // `missing` (or a malformed id).
  AppResult<std::string> create(const std::string& path, const base::json::Value& request, std::string_view refused,
                                std::string_view missing) const;

  platform::http::Client client_;
  std::string base_;  // "{api base}/repos/{owner}/{name}/git/"
  std::string token_;
};

// Whether a text is an object id GitHub may give: 40 (SHA-1) or 64 (SHA-256) lower-case
// hexadecimal digits.
bool is_object_id(std::string_view id);

// The hash a repository names its objects by, told by the length of one of its ids.
enum class ObjectFormat { Sha1, Sha256 };
ObjectFormat object_format_of(std::string_view id);

// The git blob id of bytes: the hash of "blob {size}\0" followed by the bytes, in
// lower-case hexadecimal. Equal ids mean equal bytes.
std::string git_blob_id(std::string_view bytes, ObjectFormat format);

}  // namespace postwren::workspace_sync::github
