/*
 * Reads and writes a repository's Git objects over GitHub's REST API. A change to a branch is
 * built in order: `get_branch_info` gives the head's tree and commit ids, `create_blob` and
 * `create_tree_with_items` store the content on top of that tree, `create_commit` ties it to the
 * old head, and `update_ref` moves the branch. Until that last call the branch is unchanged. The
 * requests share the client, base address and token handed over in `open`. Object ids are checked
 * for form before they enter a request or are returned, and server text quoted in errors has the
 * token hidden.
 */
#include "workspace_sync/github_client.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/base64.hpp"
#include "base/digest.hpp"
#include "base/json/form.hpp"
#include "base/json/parse.hpp"
#include "base/json/text_writer.hpp"
#include "base/split.hpp"
#include "base/url.hpp"
#include "infra/reply_text.hpp"
#include "workspace/paths.hpp"

namespace postwren::workspace_sync::github {

namespace http = platform::http;
namespace json = base::json;

namespace {

constexpr std::string_view kJson = "application/vnd.github+json";
// Makes the blob endpoint answer with the file's bytes instead of a JSON object holding them in
// Base64.
constexpr std::string_view kRaw = "application/vnd.github.raw+json";
constexpr std::string_view kUserAgent = "PostWren";
// How much of an error answer's body an error quotes.
constexpr std::size_t kQuotedBodyBytes = 300;
// The longest object id (SHA-256): no malformed id is quoted longer.
constexpr std::size_t kLongestObjectId = 64;
// The longest tree entry mode quoted.
constexpr std::size_t kLongestMode = 16;

// The bodies of the write requests.
struct TreeItem {
  std::string path;
  std::string mode = "100644";
  std::string type = "blob";
  std::optional<std::string> content;  // left out for a deletion
  // Also names a blob uploaded earlier, in place of `content`. An unset optional leaves the key
  // out, while a JSON null inside it is written as null, which tells GitHub to delete the path.
  std::optional<json::Value> sha;      // null for a deletion, left out otherwise
};

struct TreeRequest {
  // The tree the items are laid over: paths they do not mention stay as they are there.
  std::string base_tree;
  json::Value tree;  // the items
};

struct CommitRequest {
  std::string message;
  std::string tree;
  std::vector<std::string> parents;
};

struct RefUpdate {
  std::string sha;
  // Unforced, GitHub refuses a move that is not a fast-forward, so a commit pushed by someone else
  // since the head was read is not dropped from the branch.
  bool force = false;
};

struct BlobRequest {
  // Base64 lets bytes that are not UTF-8 travel in a JSON string.
  std::string content;  // Base64
  std::string encoding = "base64";
};

const json::Form<TreeItem>& tree_item_form() {
  // Built at the first call and shared by later ones. The quoted names are the keys GitHub
  // expects, so they must not follow a renaming of the members.
  static const auto form = std::move(json::Form<TreeItem>("TreeItem")
                                         .required("path", &TreeItem::path)
                                         .required("mode", &TreeItem::mode)
                                         .required("type", &TreeItem::type)
                                         .optional("content", &TreeItem::content)
                                         .omit_when_absent(&TreeItem::content)
                                         .optional("sha", &TreeItem::sha)
                                         .omit_when_absent(&TreeItem::sha));
  return form;
}

const json::Form<TreeRequest>& tree_request_form() {
  static const auto form = std::move(json::Form<TreeRequest>("TreeRequest")
                                         .required("base_tree", &TreeRequest::base_tree)
                                         .required("tree", &TreeRequest::tree));
  return form;
}

const json::Form<CommitRequest>& commit_request_form() {
  static const auto form = std::move(json::Form<CommitRequest>("CommitRequest")
                                         .required("message", &CommitRequest::message)
                                         .required("tree", &CommitRequest::tree)
                                         .required("parents", &CommitRequest::parents));
  return form;
}

const json::Form<RefUpdate>& ref_update_form() {
  static const auto form = std::move(
      json::Form<RefUpdate>("RefUpdate").required("sha", &RefUpdate::sha).required("force", &RefUpdate::force));
  return form;
}

const json::Form<BlobRequest>& blob_request_form() {
  static const auto form = std::move(json::Form<BlobRequest>("BlobRequest")
                                         .required("content", &BlobRequest::content)
                                         .required("encoding", &BlobRequest::encoding));
  return form;
}

AppError invalid_repo() { return AppError::path_resolution("Invalid repo format, expected owner/repo"); }

void erase_all(std::string& text, std::string_view part) {
  // The search goes on from the place of the erasure, not past it, so a match that begins there
  // after the text closes up is erased too. `part` must not be empty, or the loop would not end;
  // the callers' parts end in "/" at least.
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

bool is_dot_segment(std::string_view segment) { return segment == "." || segment == ".."; }

// A path segment with every byte but the unreserved characters as %XX.
std::string percent_encoded(std::string_view segment) {
  // The set passed is the one to encode, hence the inversion. A "/" inside a segment becomes %2F
  // and cannot add a level to the address. Dots are unreserved and stay, so "." and ".." need
  // their own test.
  return base::url::percent_encode(segment, ~base::url::kUnreserved);
}

// The branch in a ref path: each "/"-separated segment encoded; "." and ".." refused,
// since a server would resolve them against the path.
AppResult<std::string> branch_path(std::string_view branch) {
  std::string out;
  for (auto segment : base::split(branch, '/')) {
    if (is_dot_segment(segment)) {
      return std::unexpected(AppError::http_client("Invalid branch name: " + std::string(branch)));
    }
    out += percent_encoded(segment);
    out += '/';
  }
  // The loop puts a "/" after each segment: "fix/a#1" has become "fix/a%231/", and the last "/"
  // goes here.
  out.pop_back();
  return out;
}

// Texts from GitHub's answers are quoted with the token hidden, should the server have
// echoed the request.
AppError malformed_id(std::string_view id, std::string_view token) {
  return AppError::http_client("Malformed object id from GitHub: " +
                               infra::reply_text::quote(id, token, kLongestObjectId));
}

// Used on ids from callers and from answers alike. An id that passes is plain hexadecimal and can
// go into an address unencoded. The view returned points at the caller's text, which must outlive
// it.
AppResult<std::string_view> object_id(std::string_view id, std::string_view token) {
  if (!is_object_id(id)) return std::unexpected(malformed_id(id, token));
  return id;
}

// What a tree entry at a Markdown path is, when it is no Markdown file.
std::string occupant(std::string_view type, std::string_view mode, std::string_view token) {
  if (type == "tree") return "a folder on the branch";
  if (type == "commit") return "a submodule on the branch";
  // Git stores a link as a blob, so only the mode tells it from a file.
  if (mode == "120000") return "a symbolic link on the branch";
  return "an entry of mode " + infra::reply_text::quote(mode, token, kLongestMode) + " on the branch";
}

bool has_control_character(std::string_view text) {
  // Taken as unsigned char because a signed one would make the bytes of non-ASCII UTF-8 text
  // negative, and so less than 0x20.
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// A plain relative path of the repository: no leading "/", no empty, "." or ".."
// segment, no NUL.
bool is_plain_path(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  const auto segments = base::split(path, '/');
  // "a//b.md" and "./b.md" fail on their segments. "a\..\b.md" is one segment when split at "/"
  // and is refused by the workspace's own rule, which also splits at "\".
  return std::none_of(segments.begin(), segments.end(),
                      [](std::string_view s) { return s.empty() || is_dot_segment(s); }) &&
         workspace::paths::validate_relative_path(path).has_value();
}

// Accepts null so that lookups can be chained without a test between them. A value that is not an
// object, a missing key and a value that is not a string all give null. The result points into
// `node` and lives no longer than it.
const json::Node* text_member(const json::Node* node, std::string_view key) {
  if (!node || node->kind != json::Kind::Object) return nullptr;
  const json::Node* member = node->find(key);
  return member && member->kind == json::Kind::String ? member : nullptr;
}

AppResult<json::Node> parse_body(const std::string& body) {
  auto node = json::parse(body);
  if (!node) return std::unexpected(AppError::http_client("error decoding response body: " + node.error().message()));
  return std::move(*node);
}

// The top-level "sha" of a write's answer.
AppResult<std::string> answered_sha(const std::string& body, std::string_view missing, std::string_view token) {
  auto node = parse_body(body);
  if (!node) return std::unexpected(node.error());
  const json::Node* sha = text_member(&*node, "sha");
  // `missing` is the caller's wording for an answer without the id, so the error says which kind
  // of object was being made.
  if (!sha) return std::unexpected(AppError::http_client(std::string(missing)));
  if (!is_object_id(sha->text)) return std::unexpected(malformed_id(sha->text, token));
  return sha->text;
}

}  // namespace

AppResult<RepoName> parse_repo(std::string_view setting, std::string_view web_host) {
  std::string_view bare_host = web_host;
  for (std::string_view scheme : {"https://", "http://"}) {
    if (bare_host.starts_with(scheme)) bare_host.remove_prefix(scheme.size());
  }
  while (bare_host.ends_with('/')) bare_host.remove_suffix(1);
  std::string rest(setting);
  const std::string host = std::string(bare_host) + "/";
  erase_all(rest, "https://" + host);
  erase_all(rest, "http://" + host);
  erase_all(rest, host);
  const auto pieces = base::split(rest, '/');
  // Pieces after the second are ignored, so "owner/repo/tree/main" gives owner and repo. Dot
  // segments are refused because encoding would leave them unchanged in the address.
  if (pieces.size() < 2 || is_dot_segment(pieces[0]) || is_dot_segment(pieces[1])) {
    return std::unexpected(invalid_repo());
  }
  return RepoName{std::string(pieces[0]), std::string(pieces[1])};
}

bool is_object_id(std::string_view id) {
  // 40 digits for SHA-1, 64 for SHA-256. Capital digits are refused, which leaves one spelling for
  // an id and lets ids be compared as text.
  return (id.size() == 40 || id.size() == 64) &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

ObjectFormat object_format_of(std::string_view id) {
  // Only the length is looked at, and whatever is not 64 long counts as SHA-1, so the id should
  // have passed `is_object_id`.
  return id.size() == 64 ? ObjectFormat::Sha256 : ObjectFormat::Sha1;
}

std::string git_blob_id(std::string_view bytes, ObjectFormat format) {
  // Git hashes a header before the content: for "hi" the bytes are "blob 2", a NUL, then "hi". The
  // result equals the id GitHub lists for the same bytes, so a local file can be compared without
  // fetching the remote one.
  std::string object = "blob " + std::to_string(bytes.size());
  // Added as a character, since a string literal "\0" would add nothing.
  object += '\0';
  object += bytes;
  return format == ObjectFormat::Sha256 ? base::digest::sha256_hex(object) : base::digest::sha1_hex(object);
}

// An answer of whatever status; whether an error status matters is left to the method that asked.
struct Repository::Reply {
  http::ResponseHead head;
  std::string body;  // empty when it could not be read

  bool success() const { return head.success(); }
  // The view points into `head`, so the reply must outlive it. It is empty when the header is
  // absent.
  std::string_view content_type() const {
    const std::string* value = head.header("Content-Type");
    return value ? std::string_view(*value) : std::string_view();
  }
};

AppResult<Repository> Repository::open(const Endpoint& endpoint, const RepoName& repo, std::string token) {
  // The token goes out in a header of each request, so an address without TLS is refused before a
  // client is made.
  if (!endpoint.api_base.starts_with("https://")) {
    return std::unexpected(AppError::http_client("GitHub API base must be an https address"));
  }
  // A line break in the token would end the Authorization header and begin another one.
  if (has_control_character(token)) {
    return std::unexpected(AppError::http_client("GitHub token contains control characters"));
  }
  http::Options options;
  options.connect_timeout = endpoint.connect_timeout;
  options.stall_timeout = endpoint.stall_timeout;
  // A redirect would carry the token to wherever it points.
  options.max_redirects = 0;
  options.extra_ca_file = endpoint.extra_ca_file;
  auto client = http::Client::create(std::move(options));
  if (!client) return std::unexpected(AppError::http_client(client.error()));
  std::string base = endpoint.api_base;
  while (base.ends_with('/')) base.pop_back();
  // The paths given to `send` continue from here, as in "blobs/" and an id, so they begin without
  // a "/". Owner and name are encoded as one segment each.
  base += "/repos/" + percent_encoded(repo.owner) + "/" + percent_encoded(repo.name) + "/git/";
  return Repository(std::move(*client), std::move(base), std::move(token));
}

// Returns an error only when there is no usable answer. An HTTP error status comes back as a
// `Reply`, so callers must test `success()` before they trust the body to be what they asked for.
AppResult<Repository::Reply> Repository::send(std::string_view method, const std::string& path, std::string_view accept,
                                              std::optional<std::string> body) const {
  http::Request request{.method = std::string(method), .url = base_ + path};
  request.headers = {{"Authorization", "token " + token_}, {"Accept", std::string(accept)}};
  if (body) {
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = std::move(*body);
  }
  request.headers.push_back({"User-Agent", std::string(kUserAgent)});
  auto response = client_.perform(request);
  if (response) return Reply{std::move(response->head), std::move(response->body)};
  auto& failure = response.error();
  // The stage is tested before the head is read. A success answer whose body broke off falls
  // through to the error below, since part of a file or listing must not pass for the whole.
  if (failure.stage() == http::Failure::Stage::Body && !failure.head()->success()) {
    // An error answer whose body broke off is reported with what could be read: nothing.
    return Reply{std::move(*failure.head()), {}};
  }
  return std::unexpected(AppError::http_client(std::move(failure.message())));
}

AppError Repository::refusal(std::string_view what, const Reply& reply) const {
  // The body is turned into text by its declared type first, so that the token is looked for in
  // the same text the error quotes.
  const std::string text = infra::reply_text::decode(reply.body, reply.content_type());
  return AppError::http_client(std::string(what) + ": " + infra::reply_text::quote(text, token_, kQuotedBodyBytes));
}

// Unlike `send`, makes an error status an error with `refused` in front, so a reply returned from
// here is a success. A request that cannot be serialised fails before anything is sent.
AppResult<Repository::Reply> Repository::write(std::string_view method, const std::string& path,
                                               const json::Value& request, std::string_view refused) const {
  auto body = json::write_compact(request);
  if (!body) return std::unexpected(AppError::serialization(body.error().message()));
  auto reply = send(method, path, kJson, std::move(*body));
  if (!reply) return std::unexpected(reply.error());
  if (!reply->success()) return std::unexpected(refusal(refused, *reply));
  return reply;
}

AppResult<std::string> Repository::create(const std::string& path, const json::Value& request, std::string_view refused,
                                          std::string_view missing) const {
  auto reply = write("POST", path, request, refused);
  if (!reply) return std::unexpected(reply.error());
  return answered_sha(reply->body, missing, token_);
}

AppResult<BranchHead> Repository::get_branch_info(std::string_view branch) const {
  auto ref_path = branch_path(branch);
  if (!ref_path) return std::unexpected(ref_path.error());
  // Reading uses the singular "ref/", which names exactly one ref; `update_ref` uses the plural
  // "refs/" that GitHub has for changes.
  auto ref = send("GET", "ref/heads/" + *ref_path, kJson);
  if (!ref) return std::unexpected(ref.error());
  if (!ref->success()) return std::unexpected(refusal("GitHub API error", *ref));
  auto ref_node = parse_body(ref->body);
  if (!ref_node) return std::unexpected(ref_node.error());
  const json::Node* object = ref_node->kind == json::Kind::Object ? ref_node->find("object") : nullptr;
  if (!object) return std::unexpected(AppError::http_client("Missing object in ref"));
  const json::Node* commit_sha = text_member(object, "sha");
  if (!commit_sha) return std::unexpected(AppError::http_client("Missing commit sha"));
  // Checked here because it becomes part of the next address. The view points into `ref_node`,
  // which lives until the method returns.
  auto commit_id = object_id(commit_sha->text, token_);
  if (!commit_id) return std::unexpected(commit_id.error());

  // The commit's status is not judged: an error answer has no tree and says so.
  auto commit = send("GET", "commits/" + std::string(*commit_id), kJson);
  if (!commit) return std::unexpected(commit.error());
  auto commit_node = parse_body(commit->body);
  if (!commit_node) return std::unexpected(commit_node.error());
  const json::Node* tree = commit_node->kind == json::Kind::Object ? commit_node->find("tree") : nullptr;
  // `tree` may be null, which `text_member` accepts, so an answer without a tree ends in the same
  // error as a tree without an id.
  const json::Node* tree_sha = text_member(tree, "sha");
  if (!tree_sha) return std::unexpected(AppError::http_client("Missing tree sha"));
  auto tree_id = object_id(tree_sha->text, token_);
  if (!tree_id) return std::unexpected(tree_id.error());
  // Copied into strings, since both views point into JSON nodes that end with this call.
  return BranchHead{std::string(*tree_id), std::string(*commit_id)};
}

AppResult<RemoteTree> Repository::get_tree_entries(std::string_view tree_sha) const {
  auto tree_id = object_id(tree_sha, token_);
  if (!tree_id) return std::unexpected(tree_id.error());
  // The recursive form lists the files of all subfolders in one answer, with paths from the root
  // of the tree.
  auto reply = send("GET", "trees/" + std::string(*tree_id) + "?recursive=1", kJson);
  if (!reply) return std::unexpected(reply.error());
  if (!reply->success()) return std::unexpected(refusal("GitHub API error", *reply));
  auto node = parse_body(reply->body);
  if (!node) return std::unexpected(node.error());
  const json::Node* entries = node->kind == json::Kind::Object ? node->find("tree") : nullptr;
  if (!entries || entries->kind != json::Kind::Array) {
    return std::unexpected(AppError::http_client("Missing tree array"));
  }
  const json::Node* truncated = node->find("truncated");
  // A cut listing is refused as a whole: files left out of it would look as if they were not on
  // the branch.
  if (truncated && truncated->kind == json::Kind::Bool && truncated->boolean) {
    return std::unexpected(AppError::http_client("GitHub tree listing is truncated"));
  }

  RemoteTree listed;
  for (const json::Node& entry : entries->items) {
    const json::Node* path = text_member(&entry, "path");
    const json::Node* sha = text_member(&entry, "sha");
    const json::Node* type = text_member(&entry, "type");
    const json::Node* mode = text_member(&entry, "mode");
    if (!path || !sha || !type || !mode || !path->text.ends_with(".md")) continue;
    // A path that could not be used in the workspace is passed over and does not fail the listing.
    if (!is_plain_path(path->text)) continue;
    // Files only: links, submodules and folders named like Markdown files are not,
    // but they take the path.
    if (type->text != "blob" || (mode->text != "100644" && mode->text != "100755")) {
      // Erasing from the other map keeps a path in one of the two only. Should the answer name a
      // path twice, the later entry counts.
      listed.files.erase(path->text);
      listed.occupied[path->text] = occupant(type->text, mode->text, token_);
      continue;
    }
    // A malformed id fails the listing instead of being skipped, since a skipped file would look
    // absent from the branch.
    if (!is_object_id(sha->text)) return std::unexpected(malformed_id(sha->text, token_));
    listed.occupied.erase(path->text);
    listed.files[path->text] = sha->text;
  }
  return listed;
}

AppResult<std::string> Repository::get_blob_content(std::string_view blob_sha) const {
  auto blob_id = object_id(blob_sha, token_);
  if (!blob_id) return std::unexpected(blob_id.error());
  auto reply = send("GET", "blobs/" + std::string(*blob_id), kRaw);
  if (!reply) return std::unexpected(reply.error());
  if (!reply->success()) return std::unexpected(refusal("GitHub API error", *reply));
  // The raw media type was asked for, so the body is the file itself and is handed on without
  // decoding.
  return std::move(reply->body);
}

// The blob belongs to no tree yet. Its id is meant for a change's `blob_sha` in
// `create_tree_with_items`.
AppResult<std::string> Repository::create_blob(std::string_view bytes) const {
  return create("blobs", blob_request_form().write(BlobRequest{base::base64::encode(bytes)}),
                "GitHub create blob error", "Missing blob sha in response");
}

AppResult<std::string> Repository::create_tree_with_items(std::string_view base_tree_sha,
                                                          const std::vector<TreeChange>& changes) const {
  auto base_id = object_id(base_tree_sha, token_);
  if (!base_id) return std::unexpected(base_id.error());
  json::Value items = json::Value::array();
  for (const auto& change : changes) {
    TreeItem item{.path = change.path, .content = change.content};
    // The change's members choose the case: a blob id refers to stored content, a text alone is
    // sent inline, and neither means a deletion. A malformed id ends the call before any request
    // is made, so no partial tree is created.
    if (change.blob_sha) {
      auto blob_id = object_id(*change.blob_sha, token_);
      if (!blob_id) return std::unexpected(blob_id.error());
      item.sha = json::Value(std::string(*blob_id));
    } else if (!change.content) {
      // Reached only when `content` is unset. An empty text still counts as content and makes an
      // empty file.
      item.sha = json::Value(nullptr);
    }
    items.push_back(tree_item_form().write(item));
  }
  return create("trees", tree_request_form().write(TreeRequest{std::string(*base_id), std::move(items)}),
                "GitHub create tree error", "Missing tree sha in response");
}

AppResult<std::string> Repository::create_commit(std::string_view message, std::string_view tree_sha,
                                                 std::string_view parent_sha) const {
  auto tree_id = object_id(tree_sha, token_);
  if (!tree_id) return std::unexpected(tree_id.error());
  // The one parent should be the commit whose tree was the base. It makes the new commit a direct
  // successor of that head, as the unforced `update_ref` requires.
  auto parent_id = object_id(parent_sha, token_);
  if (!parent_id) return std::unexpected(parent_id.error());
  return create("commits",
                commit_request_form().write(
                    CommitRequest{std::string(message), std::string(*tree_id), {std::string(*parent_id)}}),
                "GitHub create commit error", "Missing commit sha in response");
}

AppResult<void> Repository::update_ref(std::string_view branch, std::string_view commit_sha) const {
  auto ref_path = branch_path(branch);
  if (!ref_path) return std::unexpected(ref_path.error());
  auto commit_id = object_id(commit_sha, token_);
  if (!commit_id) return std::unexpected(commit_id.error());
  // The step that makes the new commit visible. If it is refused, the branch stays where it was
  // and the objects created before are merely unreferenced.
  auto reply = write("PATCH", "refs/heads/" + *ref_path, ref_update_form().write(RefUpdate{std::string(*commit_id)}),
                     "GitHub update ref error");
  if (!reply) return std::unexpected(reply.error());
  return {};
}

}  // namespace postwren::workspace_sync::github
