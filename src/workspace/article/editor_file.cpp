/*
 * Reads an article together with the size and hash of its bytes, and saves it back only while the
 * disk still matches what the editor read. A save takes a snapshot, compares it, merges the front
 * matter and replaces the file, with a last check of identity and times before the new file takes
 * its place. A mismatch at either point is a normal outcome carrying the state on disk, not an
 * error. Creation builds its text the same way from empty front matter and yields nothing when the
 * name is taken.
 */
#include "workspace/article/editor_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/digest.hpp"
#include "base/fs.hpp"
#include "base/json/form.hpp"
#include "base/timestamp.hpp"
#include "base/utf8.hpp"
#include "workspace/article/file.hpp"
#include "workspace/file_replace.hpp"

namespace postwren::workspace::article {

namespace fs = std::filesystem;
using base::timestamp::Timestamp;

namespace {

// A new article's permission bits, as a replaced file's when it had none (file_replace.hpp).
constexpr mode_t kNewArticleMode = 0644;

// Built once on first use and shared by the JSON writer and reader of a file state, so the key
// names cannot drift apart between them.
const base::json::Form<FileState>& state_form() {
  using S = FileState;
  static const auto form = std::move(base::json::Form<S>("FileState")
                                         .required("modified", &S::modified)
                                         .required("size", &S::size)
                                         .required("sha256", &S::sha256));
  return form;
}

Timestamp modified_at(const struct stat& st) {
  return Timestamp{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

// The size is counted from the bytes themselves rather than taken from the metadata, so size and
// hash describe the same content even if the file grew between the two readings.
FileState state_of(std::string_view bytes, const struct stat& st) {
  return FileState{base::timestamp::rfc3339(modified_at(st), base::timestamp::Zone::PlusZero), bytes.size(),
                   base::digest::sha256_hex(bytes)};
}

// A file's bytes and its metadata from the descriptor they were read through.
struct Snapshot {
  std::string bytes;
  struct stat metadata;
};

// The metadata comes from the open file, so another file renamed onto the path meanwhile cannot
// lend its times to these bytes. A missing file is an empty result; every other failure is an
// error, so callers can tell "not there" from "not readable".
AppResult<std::optional<Snapshot>> snapshot(const fs::path& path) {
  auto file = base::fs::open_regular(AT_FDCWD, path.c_str(), O_RDONLY);
  if (!file) {
    if (file.error() == std::errc::no_such_file_or_directory) return std::nullopt;
    return std::unexpected(AppError::io(file.error()));
  }
  auto bytes = base::fs::read_all(file->fd.get(), static_cast<std::size_t>(file->metadata.st_size));
  if (!bytes) return std::unexpected(AppError::io(bytes.error()));
  return Snapshot{std::move(*bytes), file->metadata};
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the entry at `path` is still the file `read` was taken of (nothing read:
// still no entry). The change time moves with every write and cannot be set back, so
// a rewrite in place is seen too.
bool still_as_read(const fs::path& path, const std::optional<Snapshot>& read) {
  struct stat now;
  // A failed lookup counts as unchanged only if no file was read before and none is there now. Any
  // other failure, such as a denied permission, counts as a change and so stops the save.
  if (::stat(path.c_str(), &now) != 0) return !read && errno == ENOENT;
  // A file has appeared where the snapshot found none.
  if (!read) return false;
  const struct stat& then = read->metadata;
  // Device and inode tell apart a file that was swapped in by a rename, even one with the same
  // size and modification time.
  return now.st_dev == then.st_dev && now.st_ino == then.st_ino && now.st_size == then.st_size &&
         same_time(now.st_mtim, then.st_mtim) && same_time(now.st_ctim, then.st_ctim);
}

// The article the text written to `place` makes, with the state of those bytes.
TrackedArticle as_written(const ArticlePlace& place, const std::string& text, const struct stat& st) {
  // Parsed from the text in memory instead of being read again, so the article and its state
  // belong to this save even if another program rewrites the file straight after.
  return TrackedArticle{article_from_text(text, modified_at(st), place.file, place.workspace), state_of(text, st)};
}

// The merged text of a save over the file as `read` holds it (nothing: no file).
AppResult<std::string> saved_text(const std::optional<Snapshot>& read, std::string_view content,
                                  const std::optional<ArticleFrontMatter>& input) {
  // Stays empty when there is no file or the file has no front matter; the merge then has only the
  // input and the content to draw on.
  FrontMatter base;
  if (read) {
    // Bytes that are not UTF-8 end the save with an error, because their front matter could not be
    // carried over into the new text.
    if (!base::utf8::is_valid(read->bytes)) return std::unexpected(not_utf8_text());
    if (auto stored = split_front_matter(read->bytes).front_matter) base = std::move(*stored);
  }
  return article_file_text(merge_front_matter(std::move(base), content, input), content);
}

}  // namespace

bool same_bytes(const FileState& a, const FileState& b) { return a.size == b.size && a.sha256 == b.sha256; }

base::json::Value to_value(const FileState& state) { return state_form().write(state); }

base::json::Value to_value(const TrackedArticle& tracked) {
  base::json::Value out = base::json::Value::object();
  out["article"] = to_value(tracked.article);
  out["readFrom"] = to_value(tracked.read_from);
  return out;
}

base::json::Value to_value(const SaveOutcome& outcome) {
  base::json::Value out = base::json::Value::object();
  out["saved"] = outcome.saved.has_value();
  if (outcome.saved) {
    out["article"] = to_value(outcome.saved->article);
    out["readFrom"] = to_value(outcome.saved->read_from);
  } else {
    // The key is written for every refused save, with null saying that no file is there, so the
    // front end can tell a deleted file from a changed one.
    out["onDisk"] = outcome.on_disk ? to_value(*outcome.on_disk) : base::json::Value(nullptr);
  }
  return out;
}

AppResult<std::optional<FileState>> file_state(const fs::path& path) {
  auto read = snapshot(path);
  if (!read) return std::unexpected(read.error());
  if (!*read) return std::nullopt;
  return state_of((*read)->bytes, (*read)->metadata);
}

AppResult<TrackedArticle> read_tracked_article(const ArticlePlace& place) {
  auto read = snapshot(place.target);
  if (!read) return std::unexpected(read.error());
  // An article to be opened has to exist, so absence is an Io error here, while file_state gives
  // it as an empty result.
  if (!*read) return std::unexpected(AppError::io(std::make_error_code(std::errc::no_such_file_or_directory)));
  const Snapshot& file = **read;
  if (!base::utf8::is_valid(file.bytes)) return std::unexpected(not_utf8_text());
  return TrackedArticle{article_from_text(file.bytes, modified_at(file.metadata), place.file, place.workspace),
                        state_of(file.bytes, file.metadata)};
}

AppResult<SaveOutcome> save_if_unchanged(const ArticlePlace& place, std::string_view content,
                                         const std::optional<ArticleFrontMatter>& input,
                                         const std::optional<FileState>& expected) {
  auto read = snapshot(place.target);
  if (!read) return std::unexpected(read.error());
  std::optional<FileState> on_disk;
  if (*read) on_disk = state_of((*read)->bytes, (*read)->metadata);
  // With both states present the bytes decide; with both absent the save may create the file; with
  // only one present it is refused. An empty file on disk is still a file, so expecting none
  // refuses the save even at size 0.
  const bool as_expected = on_disk && expected ? same_bytes(*on_disk, *expected) : !on_disk && !expected;
  if (!as_expected) return SaveOutcome{std::nullopt, std::move(on_disk)};

  auto text = saved_text(*read, content, input);
  if (!text) return std::unexpected(text.error());
  // Lets the code after the replacement tell a save stopped by the check from a genuine write
  // error, since both come back as a failed replace_file.
  bool changed_meanwhile = false;
  struct stat new_file;
  auto check = [&](const fs::path& temporary) -> std::expected<void, std::error_code> {
    if (!still_as_read(place.target, *read)) {
      changed_meanwhile = true;
      return std::unexpected(std::make_error_code(std::errc::operation_canceled));
    }
    // Taken from the temporary file before it gets the article's name, so the modification time
    // handed back belongs to this text and not to a later writer's. It must be filled before
    // as_written uses it below.
    if (::stat(temporary.c_str(), &new_file) != 0) return std::unexpected(base::fs::last_error());
    return {};
  };
  if (auto replaced = replace_file(place.target, *text, check); !replaced) {
    if (!changed_meanwhile) return std::unexpected(AppError::io(replaced.error()));
    // The state computed at the start is out of date by now, so the file is read again. The result
    // is empty if the file was deleted meanwhile.
    auto now = file_state(place.target);
    if (!now) return std::unexpected(now.error());
    return SaveOutcome{std::nullopt, std::move(*now)};
  }
  return SaveOutcome{as_written(place, *text, new_file), std::nullopt};
}

AppResult<std::optional<TrackedArticle>> create_new_article(const ArticlePlace& place, std::string_view content,
                                                            const std::optional<ArticleFrontMatter>& input) {
  // The text is built before any folder is made, so front matter that cannot be written leaves no
  // empty folders behind.
  auto text = article_file_text(merge_front_matter(FrontMatter{}, content, input), content);
  if (!text) return std::unexpected(text.error());
  if (place.target.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(place.target.parent_path(), ec);
    if (ec) return std::unexpected(AppError::io(ec));
  }
  // The whole text goes in under a temporary name and then takes the article's name
  // only where nothing is, a link that leads nowhere included: a crash leaves no
  // article or all of it, and nothing is ever replaced.
  struct stat new_file;
  auto metadata = [&](const fs::path& temporary) -> std::expected<void, std::error_code> {
    if (::stat(temporary.c_str(), &new_file) != 0) return std::unexpected(base::fs::last_error());
    return {};
  };
  if (auto created = base::fs::create_atomic(place.target, *text, kNewArticleMode, metadata); !created) {
    // A taken name is an expected answer, kept apart from write errors so that the caller can
    // react to it, for example by choosing another name.
    if (created.error() == std::errc::file_exists) return std::nullopt;
    return std::unexpected(AppError::io(created.error()));
  }
  return as_written(place, *text, new_file);
}

}  // namespace postwren::workspace::article

namespace postwren::base::json {

Result<workspace::article::FileState> Reader<workspace::article::FileState>::read(const Node& node) {
  return workspace::article::state_form().read(node);
}

}  // namespace postwren::base::json
