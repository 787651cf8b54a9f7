/*
 * Settles which file a write lands on and with which permission bits, then hands both to the
 * atomic write in `base::fs`, so that a link and the mode of the file behind it outlast the
 * rename.
 */
#include "workspace/file_replace.hpp"

#include <sys/stat.h>

#include "base/fs.hpp"

namespace postwren::workspace {

namespace fs = std::filesystem;

namespace {
constexpr mode_t kNewFileMode = 0644;
}  // namespace

std::expected<Replacement, std::error_code> replacement_of(const fs::path& path) {
  Replacement replacement{path, kNewFileMode};
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    // Drops the file type: an st_mode of 0100600 gives 0600.
    replacement.mode = st.st_mode & 07777;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
      replacement.target = fs::canonical(path, ec);
      if (ec) return std::unexpected(ec);
    }
  }
  return replacement;
}

std::expected<void, std::error_code> replace_file(const fs::path& path, std::string_view data,
                                                  const base::fs::BeforeRename& before_rename) {
  auto replacement = replacement_of(path);
  if (!replacement) return std::unexpected(replacement.error());
  return base::fs::write_atomic(replacement->target, data, replacement->mode, before_rename);
}

}  // namespace postwren::workspace
