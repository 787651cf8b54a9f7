#include "infra/recovery.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/digest.hpp"
#include "base/fs.hpp"
#include "base/json/form.hpp"
#include "base/json/text_writer.hpp"
#include "base/log.hpp"
#include "base/timestamp.hpp"

namespace postwren::infra::recovery {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "postwren_lib::infra::recovery";
constexpr std::string_view kExtension = ".json";
// Far above any copy the commands let through (an article of a few MiB and its
// fields): a larger file in the folder is no copy of ours.
constexpr std::uintmax_t kMaxFileBytes = 128u << 20;

const base::json::Form<RecoveryCopy>& copy_form() {
  using C = RecoveryCopy;
  static const auto form = std::move(base::json::Form<C>("RecoveryCopy")
                                         .required("workspace", &C::workspace)
                                         .required("relativePath", &C::relative_path)
                                         .required("fields", &C::fields)
                                         .required("body", &C::body)
                                         .optional("readFrom", &C::read_from)
                                         .required("keptAt", &C::kept_at));
  return form;
}

// Only the owner may enter the folder; one made earlier with wider rights is narrowed.
AppResult<void> make_private_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(AppError::io(ec));
  if (::chmod(folder.c_str(), 0700) != 0) return std::unexpected(AppError::io(base::fs::last_error()));
  return {};
}

// The copy in `file`, or nothing (logged) when the file holds none.
std::optional<RecoveryCopy> read_copy(const fs::path& file) {
  std::error_code ec;
  if (const auto size = fs::file_size(file, ec); ec || size > kMaxFileBytes) {
    base::log::warn(kLogTarget, "skipped {}: not a recovery copy", file.string());
    return std::nullopt;
  }
  auto text = base::fs::read_regular_file(file);
  if (!text) {
    base::log::warn(kLogTarget, "cannot read {}: {}", file.string(), text.error().message());
    return std::nullopt;
  }
  auto node = base::json::parse(*text);
  if (!node) {
    base::log::warn(kLogTarget, "skipped {}: {}", file.string(), node.error().message());
    return std::nullopt;
  }
  auto copy = copy_form().read(*node);
  if (!copy) {
    base::log::warn(kLogTarget, "skipped {}: {}", file.string(), copy.error().message());
    return std::nullopt;
  }
  return std::move(*copy);
}

}  // namespace

base::json::Value to_value(const RecoveryCopy& copy) { return copy_form().write(copy); }

fs::path RecoveryStore::file_of(std::string_view workspace, std::string_view relative_path) const {
  // The NUL cannot occur in either path, so no two pairs give the same text.
  std::string key(workspace);
  key += '\0';
  key += relative_path;
  return folder_ / (base::digest::sha256_hex(key) + std::string(kExtension));
}

AppResult<RecoveryCopy> RecoveryStore::keep(RecoveryCopy copy) const {
  copy.kept_at = base::timestamp::rfc3339(base::timestamp::now(), base::timestamp::Zone::Z);
  auto text = base::json::write_compact(to_value(copy));
  if (!text) return std::unexpected(AppError::json(std::move(text.error())));
  if (auto made = make_private_folder(folder_); !made) return std::unexpected(made.error());
  if (auto written = base::fs::write_atomic(file_of(copy.workspace, copy.relative_path), *text, 0600); !written) {
    return std::unexpected(AppError::io(written.error()));
  }
  return copy;
}

AppResult<std::vector<RecoveryCopy>> RecoveryStore::list(std::string_view workspace) const {
  std::vector<RecoveryCopy> copies;
  auto dir = base::fs::DirStream::open(folder_);
  if (!dir) {
    if (dir.error() == std::errc::no_such_file_or_directory) return copies;
    return std::unexpected(AppError::io(dir.error()));
  }
  while (const dirent* entry = dir->next()) {
    const std::string_view name = entry->d_name;
    if (!name.ends_with(kExtension) || base::fs::is_temporary_name(name)) continue;
    auto copy = read_copy(folder_ / name);
    // A copy is found only under its own name: one renamed or copied by hand is not
    // taken for another article's.
    if (!copy || copy->workspace != workspace || file_of(copy->workspace, copy->relative_path).filename() != name) {
      continue;
    }
    copies.push_back(std::move(*copy));
  }
  if (dir->error()) return std::unexpected(AppError::io(*dir->error()));
  std::ranges::sort(copies, [](const RecoveryCopy& a, const RecoveryCopy& b) {
    return base::timestamp::parse_rfc3339(a.kept_at) > base::timestamp::parse_rfc3339(b.kept_at);
  });
  return copies;
}

AppResult<void> RecoveryStore::discard(std::string_view workspace, std::string_view relative_path) const {
  if (::unlink(file_of(workspace, relative_path).c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(AppError::io(base::fs::last_error()));
  }
  return {};
}

}  // namespace postwren::infra::recovery
