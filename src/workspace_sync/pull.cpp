// Pull: the branch's Markdown files written into the workspace, the local ones it
// lacks removed. Every path goes through the workspace-path resolver.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/fs.hpp"
#include "workspace/paths.hpp"
#include "workspace_sync/github_sync.hpp"
#include "workspace_sync/sides.hpp"

namespace postwren::workspace_sync {

namespace fs = std::filesystem;
using workspace::paths::Resolver;

namespace {

constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kNewFolderMode = 0755;

AppError system_error(int error) { return AppError::io(std::error_code(error, std::generic_category())); }

// The file at the target as it stands, when there is one that can be compared.
struct LocalCopy {
  std::string bytes;
  mode_t mode;
};

// The local file's bytes and permissions; nothing when there is no regular file that
// can be read (the pull then counts the file as created).
std::optional<LocalCopy> read_local_copy(const fs::path& target) {
  struct stat st;
  if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto bytes = base::fs::read_regular_file(target);
  if (!bytes) return std::nullopt;
  return LocalCopy{std::move(*bytes), static_cast<mode_t>(st.st_mode & 07777)};
}

// What stands at a target that is no regular file, when something does: a pull neither
// writes through it nor replaces it.
std::optional<std::string_view> non_file_at(const fs::path& target) {
  struct stat st;
  if (::lstat(target.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
  if (S_ISLNK(st.st_mode)) return "a symbolic link here";
  if (S_ISDIR(st.st_mode)) return "a folder here";
  return "no regular file here";
}

// Makes the folders from the canonical workspace folder down to `folder` one level at
// a time, each one checked to be a real folder, so nothing is made through a link.
AppResult<void> make_folders(const Resolver& resolver, const fs::path& folder) {
  fs::path at = resolver.canonical();
  for (const auto& name : folder.lexically_relative(resolver.canonical())) {
    if (name == ".") continue;
    at /= name;
    if (::mkdir(at.c_str(), kNewFolderMode) == 0) continue;
    if (errno != EEXIST) return std::unexpected(system_error(errno));
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) return std::unexpected(system_error(errno));
    if (S_ISLNK(st.st_mode)) return std::unexpected(workspace::paths::escapes_workspace());
    if (!S_ISDIR(st.st_mode)) return std::unexpected(system_error(ENOTDIR));
  }
  return {};
}

struct PullCounts {
  std::uint32_t updated = 0;
  std::uint32_t created = 0;
  std::uint32_t deleted = 0;
  // Local paths that did not take the branch's state, as `blocked` writes them.
  std::vector<std::string> left_alone;
};

// Brings one branch file into the workspace.
AppResult<void> pull_file(const Sides& sides, const Resolver& resolver, const std::string& path,
                          const std::string& blob_id, PullCounts& counts) {
  auto target = resolver.to_create(path);
  if (!target) return {};  // leads outside the workspace
  if (auto in_the_way = non_file_at(*target)) {
    counts.left_alone.push_back(blocked(path, *in_the_way));
    return {};
  }
  const auto local = read_local_copy(*target);
  if (local && github::git_blob_id(local->bytes, github::object_format_of(blob_id)) == blob_id) return {};
  auto bytes = sides.repo.get_blob_content(blob_id);
  if (!bytes) return std::unexpected(bytes.error());
  if (local && local->bytes == *bytes) return {};
  if (auto made = make_folders(resolver, target->parent_path()); !made) return made;
  if (auto written = base::fs::write_atomic(*target, *bytes, local ? local->mode : kNewFileMode); !written) {
    return std::unexpected(AppError::io(written.error()));
  }
  ++(local ? counts.updated : counts.created);
  return {};
}

// Removes one listed local file that the branch lacks.
AppResult<void> remove_file(const Resolver& resolver, const LocalFile& file, PullCounts& counts) {
  auto existing = resolver.existing(file.native.native());
  if (!existing) return {};  // gone meanwhile, or outside the workspace
  if (::unlink(existing->entry.c_str()) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(system_error(errno));
  }
  ++counts.deleted;
  return {};
}

}  // namespace

AppResult<std::string> pull_from_github(const github::Endpoint& endpoint, const SyncTarget& target, PullNote& note) {
  auto sides = read_both_sides(endpoint, target);
  if (!sides) return std::unexpected(sides.error());
  auto resolver = Resolver::open(target.workspace);
  if (!resolver) return std::unexpected(resolver.error());
  auto hold = note.begin(target.workspace, target.repo, target.branch);
  if (!hold) return std::unexpected(hold.error());

  PullCounts counts;
  for (const auto& [path, blob_id] : sides->remote.files) {
    if (auto pulled = pull_file(*sides, *resolver, path, blob_id, counts); !pulled) {
      return std::unexpected(pulled.error());
    }
  }
  // Files the branch cannot hold, or holds something else for, are not its deletions.
  const auto kept = blocked_local_files(*sides);
  counts.left_alone.insert(counts.left_alone.end(), kept.begin(), kept.end());
  for (const auto& [path, file] : sides->local.files) {
    if (sides->remote.files.contains(path) || sides->remote.occupied.contains(path)) continue;
    if (auto removed = remove_file(*resolver, file, counts); !removed) return std::unexpected(removed.error());
  }
  hold->finished();
  std::string outcome =
      fmt::format("Pulled: {} updated, {} created, {} deleted", counts.updated, counts.created, counts.deleted);
  if (!counts.left_alone.empty()) outcome += fmt::format("; left alone: {}", fmt::join(counts.left_alone, ", "));
  return outcome;
}

}  // namespace postwren::workspace_sync
