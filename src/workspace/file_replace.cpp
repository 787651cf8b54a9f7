#include "workspace/file_replace.hpp"

#include <sys/stat.h>

#include "base/fs.hpp"

namespace postwren::workspace {

namespace fs = std::filesystem;

namespace {
constexpr mode_t kNewFileMode = 0644;
}  // namespace

std::expected<void, std::error_code> replace_file(const fs::path& path, std::string_view data) {
  fs::path target = path;
  struct stat st;
  mode_t mode = kNewFileMode;
  if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
      target = fs::canonical(path, ec);
      if (ec) return std::unexpected(ec);
    }
  }
  return base::fs::write_atomic(target, data, mode);
}

}  // namespace postwren::workspace
