/*
 * Checks an export's target path, makes its parent folder and replaces its file, in separate calls
 * that return an error message on failure. While an ExportNote lives, a file in the notes folder
 * can hold the path being written. If the program stops before the note's destructor runs, that
 * file stays behind, and remove_interrupted_exports uses it to find the temporary files left
 * beside the target.
 */
#include "workspace/file_export.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "base/base64.hpp"
#include "base/fs.hpp"
#include "base/log.hpp"
#include "base/random.hpp"
#include "base/timestamp.hpp"
#include "workspace/file_replace.hpp"

namespace postwren::workspace::file_export {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "postwren_lib::workspace::file_export";
constexpr mode_t kNoteMode = 0600;

// A NUL would cut the path short at every system call and name another file.
std::expected<fs::path, std::string> target_path(std::string_view file_path) {
  if (file_path.find('\0') != std::string_view::npos) {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument).message());
  }
  return fs::path(std::string(file_path));
}

// Removes the stale temporary files for replacing `target`; whether none of them is left.
bool remove_stale_temporaries_of(const fs::path& target, std::size_t& removed) {
  auto dir = base::fs::DirStream::open(target.parent_path());
  if (!dir) return true;  // the folder is gone, and its files with it
  const std::string name = target.filename().native();
  const std::int64_t now = base::timestamp::now().seconds;
  bool none_left = true;
  while (const dirent* e = dir->next()) {
    if (!base::fs::is_temporary_name_for(e->d_name, name)) continue;
    if (base::fs::remove_if_stale_temporary(dir->fd(), e->d_name, now)) {
      ++removed;
    } else {
      none_left = false;
    }
  }
  // A folder that could not be read to its end counts as unfinished, so the caller keeps the note.
  return none_left && !dir->error();
}

}  // namespace

// A failure in here is at most logged and leaves `note_` empty; the export can go on without a
// note.
ExportNote::ExportNote(const fs::path& notes_folder, std::string_view file_path) {
  auto target = target_path(file_path);
  if (!target) return;  // the export fails on its own
  auto replacement = replacement_of(*target);
  if (!replacement) return;
  const fs::path note = notes_folder / base::random::uuid_v4();
  std::error_code ec;
  fs::create_directories(notes_folder, ec);
  if (!ec) {
    // The note holds the target from `replacement_of`, not the path as given, because the folder
    // of the noted path is the one searched for temporaries later.
    if (auto written = base::fs::write_atomic(note, replacement->target.native(), kNoteMode); !written) {
      ec = written.error();
    }
  }
  if (ec) {
    base::log::warn(kLogTarget, "cannot note the export to {}: {}", replacement->target.string(), ec.message());
    return;
  }
  note_ = note;
}

ExportNote::~ExportNote() {
  if (!note_.empty()) ::unlink(note_.c_str());
}

// The count returned is of temporary files beside the noted targets; notes, and stale temporaries
// in the notes folder itself, are not in it.
std::size_t remove_interrupted_exports(const fs::path& notes_folder) {
  base::fs::remove_stale_temporaries(notes_folder);
  auto dir = base::fs::DirStream::open(notes_folder);
  if (!dir) return 0;
  std::size_t removed = 0;
  while (const dirent* e = dir->next()) {
    if (e->d_name[0] == '.') continue;  // ".", "..", and a note's write under way
    const fs::path note = notes_folder / e->d_name;
    auto target = base::fs::read_file(note);
    if (!target) continue;
    const fs::path noted(*target);
    // Anything but a file path this program wrote is no note, and is left alone.
    if (!noted.is_absolute() || !noted.has_filename()) continue;
    // The note goes last, and only when no temporary is left: it is what leads a later call back
    // to that folder.
    if (remove_stale_temporaries_of(noted, removed)) ::unlink(note.c_str());
  }
  return removed;
}

std::expected<fs::path, std::string> check_target(std::string_view file_path) {
  auto target = in_working_folder(file_path);
  if (!target) return target;
  // Found out before anything is written beside (or inside) it.
  if (base::fs::names_folder(*target)) {
    return std::unexpected(std::make_error_code(std::errc::is_a_directory).message());
  }
  if (auto regular = refuse_special_file(*target, file_path); !regular) return std::unexpected(regular.error());
  return target;
}

std::expected<fs::path, std::string> in_working_folder(std::string_view file_path) {
  auto target = target_path(file_path);
  // Errors and absolute paths are returned unchanged. With /home/work as the working folder,
  // "out/a.html" becomes "/home/work/out/a.html" below.
  if (!target || target->is_absolute()) return target;
  std::error_code ec;
  fs::path absolute = fs::absolute(*target, ec);
  if (ec) return std::unexpected(ec.message());
  return absolute;
}

std::expected<void, std::string> refuse_special_file(const fs::path& target, std::string_view file_path) {
  // stat follows symbolic links, so a link to a device is refused as well. A path it cannot
  // examine, such as a file not made yet, passes, and so does a folder, which check_target tests
  // for before this call.
  if (struct stat st; ::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return std::unexpected("export target is not a regular file: " + std::string(file_path));
  }
  return {};
}

std::expected<fs::path, std::string> ensure_parent(std::string_view file_path) {
  auto target = in_working_folder(file_path);
  if (!target) return target;
  // Such a path names its own folder's parent or the folder itself: nothing to make.
  if (base::fs::has_folder_form(*target)) return target;
  std::error_code ec;
  fs::create_directories(target->parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  return target;
}

// Hands the path on as given; making it absolute and creating its parent folder is the work of
// ensure_parent.
std::expected<void, std::string> write_text(std::string_view file_path, std::string_view content) {
  auto target = target_path(file_path);
  if (!target) return std::unexpected(target.error());
  if (auto written = replace_file(*target, content); !written) return std::unexpected(written.error().message());
  return {};
}

std::expected<void, std::string> write_base64(std::string_view file_path, std::string_view base64) {
  // Decoded in full before the target is touched, so malformed input leaves an existing file as it
  // was.
  auto bytes = base::base64::decode(base64);
  if (!bytes) return std::unexpected(bytes.error());
  return write_text(file_path, *bytes);
}

}  // namespace postwren::workspace::file_export
