/*
 * Turns path text from the front end into file system paths proved to lie in the workspace, and
 * splits paths into the components that comparing, naming and display are built on. Text goes
 * through `validate_relative_path` first, which looks at characters only; a `Resolver` then asks
 * the disk, through `existing` or `to_create`, and tests what it finds with `contains`. Links that
 * lead outside therefore show up only in the second step. The canonical folder is found once in
 * `open` and reused, while target paths are resolved anew at each call.
 */
#include "workspace/paths.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "base/utf8.hpp"

namespace postwren::workspace::paths {

namespace fs = std::filesystem;

namespace {

AppError invalid_relative_path() { return AppError::path_resolution("invalid relative path"); }

std::string join_components(const std::vector<std::string_view>& parts, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    // The root component is a "/" already, so none is added after it: "/", "w", "a" gives "/w/a".
    // Starting at a later index gives a relative text.
    if (!out.empty() && out != "/") out += '/';
    out += parts[i];
  }
  return out;
}

// Why the workspace folder cannot be resolved. A folder that is gone is said in these
// words whatever language the system's messages are in: the page tells a workspace
// moved or removed under unsaved text by them.
std::string unresolved_workspace_reason(const std::error_code& ec) {
  if (ec == std::errc::no_such_file_or_directory) return "No such file or directory";
  if (ec == std::errc::not_a_directory) return "Not a directory";
  return ec.message();
}

}  // namespace

// The views point into `path`, so its text must outlive the result. "/w//a/./b/" gives "/", "w",
// "a", "b"; "./a/." gives ".", "a". A ".." is kept like any name.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  if (path.starts_with('/')) out.push_back(path.substr(0, 1));
  while (i < path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(i, end - i);
    const bool leading_dot = i == 0 && segment == ".";
    if (!segment.empty() && (segment != "." || leading_dot)) out.push_back(segment);
    i = end + 1;
  }
  return out;
}

std::optional<std::string_view> final_name(std::string_view path) {
  const auto parts = components(path);
  if (parts.empty() || parts.back() == "/" || parts.back() == "." || parts.back() == "..") return std::nullopt;
  return parts.back();
}

bool starts_with(const fs::path& path, const fs::path& prefix) {
  const auto p = components(path.native());
  const auto q = components(prefix.native());
  // The sizes are compared first because `std::equal` reads as many components of `p` as `q` has.
  // Equal paths count as a match.
  return q.size() <= p.size() && std::equal(q.begin(), q.end(), p.begin());
}

std::string path_text(const fs::path& path) { return base::utf8::lossy(path.native()); }

std::string relative_text(const fs::path& path, const fs::path& root) {
  const auto p = components(path.native());
  const auto q = components(root.native());
  // /w/a/b under /w has four components against two, so joining from index 2 gives a/b. A path
  // equal to `root` gives an empty text.
  std::string text = q.size() <= p.size() && std::equal(q.begin(), q.end(), p.begin())
                         ? base::utf8::lossy(join_components(p, q.size()))
                         : path_text(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// A ".." stays in the result: "a/./b//../c" becomes "a/b/../c". Folding it away could name another
// place when "b" is a link.
fs::path normalise_lexically(const fs::path& path) { return fs::path(join_components(components(path.native()), 0)); }

bool has_markdown_extension(std::string_view name) {
  if (name == "." || name == "..") return false;
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "md";
}

bool exists(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool entry_exists(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

AppResult<void> validate_relative_path(std::string_view relative) {
  if (base::utf8::trim_whitespace(relative).empty()) return std::unexpected(invalid_relative_path());
  // System calls read a path only up to the first NUL, so the path opened would be shorter than
  // the one checked.
  if (relative.find('\0') != std::string_view::npos) return std::unexpected(invalid_relative_path());
  if (relative.starts_with('/')) return std::unexpected(invalid_relative_path());
  std::size_t i = 0;
  // Whole segments are compared, so "a..b" passes while "a/.." and "a\..\b" fail. `i` ends at size
  // + 1, which stops the loop after the last segment.
  while (i <= relative.size()) {
    std::size_t end = relative.find_first_of("/\\", i);
    if (end == std::string_view::npos) end = relative.size();
    if (relative.substr(i, end - i) == "..") return std::unexpected(invalid_relative_path());
    i = end + 1;
  }
  return {};
}

AppError escapes_workspace() { return AppError::path_resolution("path escapes workspace"); }

AppResult<Resolver> Resolver::open(const fs::path& workspace) {
  std::error_code ec;
  fs::path canonical = fs::canonical(workspace, ec);
  if (ec)
    return std::unexpected(AppError::path_resolution("canonicalize workspace: " + unresolved_workspace_reason(ec)));
  return Resolver(workspace, std::move(canonical));
}

// Appending an absolute path would replace `folder_` altogether, which is why validation must have
// refused a leading "/".
fs::path Resolver::join(std::string_view relative) const { return folder_ / fs::path(std::string(relative)); }

AppResult<ExistingTarget> Resolver::existing(std::string_view relative) const {
  auto canonicalize = [this](const fs::path& p) -> AppResult<fs::path> {
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    if (ec) return std::unexpected(AppError::path_resolution("canonicalize article: " + ec.message()));
    if (!contains(c)) return std::unexpected(escapes_workspace());
    return c;
  };
  auto target = canonicalize(join(relative));
  if (!target) return std::unexpected(target.error());

  const auto parts = components(relative);
  // The workspace folder itself has no name inside a parent to keep, so both members are its
  // canonical path.
  if (parts.empty() || parts.back() == ".") return ExistingTarget{*target, *target};
  fs::path parent = folder_;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent /= fs::path(std::string(parts[i]));
  auto folder = canonicalize(parent);
  if (!folder) return std::unexpected(folder.error());
  // With notes/a.md a link to other/b.md, `canonical` ends in other/b.md and `entry` in
  // notes/a.md. Both the target and the parent folder have been checked by now.
  return ExistingTarget{*target, *folder / fs::path(std::string(parts.back()))};
}

AppResult<fs::path> Resolver::to_create(std::string_view relative) const {
  const auto parts = components(relative);
  fs::path at = canonical_;
  std::size_t i = 0;
  // Down the existing folders, each resolved and checked; the rest is to be made.
  for (; i + 1 < parts.size(); ++i) {
    if (parts[i] == ".") continue;
    fs::path next = at / fs::path(std::string(parts[i]));
    // The first missing name ends the descent with `i` still on it, so the loop below appends it
    // and the rest. For "a/b/c.md" with only "a" on disk, that is "b" and "c.md" after the
    // resolved "a".
    if (!entry_exists(next)) break;
    std::error_code ec;
    fs::path resolved = fs::canonical(next, ec);
    // A link that leads nowhere cannot be shown to stay inside.
    if (ec || !contains(resolved)) return std::unexpected(escapes_workspace());
    at = std::move(resolved);
  }
  for (; i < parts.size(); ++i) {
    if (parts[i] != ".") at /= fs::path(std::string(parts[i]));
  }
  return at;
}

}  // namespace postwren::workspace::paths
