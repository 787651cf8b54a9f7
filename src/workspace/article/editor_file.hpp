// An article file as the editor works with it: what the file held when the editor read
// it, a save that never writes over a change another program made since, and a
// creation that never replaces anything. Every path here has already been resolved and
// checked by the caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.hpp"
#include "base/json/record_reader.hpp"
#include "base/json/value.hpp"
#include "workspace/article/records.hpp"

namespace postwren::workspace::article {

// What a file held when it was read. JSON {"modified": RFC 3339 with +00:00 to the
// nanosecond, "size": bytes, "sha256": lower-case hexadecimal of the bytes}.
struct FileState {
  std::string modified;
  std::uint64_t size = 0;
  std::string sha256;

  friend bool operator==(const FileState&, const FileState&) = default;
};

// Whether two states are of the same bytes. The times are left out: a file written
// again with the same bytes holds no change to take in or to keep.
bool same_bytes(const FileState& a, const FileState& b);

base::json::Value to_value(const FileState& state);

// An article as read, and the state of the bytes it was read from.
struct TrackedArticle {
  Article article;
  FileState read_from;
};

base::json::Value to_value(const TrackedArticle& tracked);

// Where an article is: `target`, the file read and written (links resolved), and
// `file` in `workspace`, the path its meta names (as for `read_article`).
struct ArticlePlace {
  std::filesystem::path target;
  std::filesystem::path file;
  std::filesystem::path workspace;
};

// The state of the file at `path` (links followed) now; nothing when no file is there.
// Fails with AppError::io when it cannot be read (a folder or a FIFO included).
AppResult<std::optional<FileState>> file_state(const std::filesystem::path& path);

// The article at `place` as `read_article` reads it, with the state of its bytes.
AppResult<TrackedArticle> read_tracked_article(const ArticlePlace& place);

// A checked save: the article as saved with the state of the bytes written, or, when
// the file was not the one expected, nothing saved and the state on disk (nothing:
// no file is there).
struct SaveOutcome {
  std::optional<TrackedArticle> saved;
  std::optional<FileState> on_disk;
};

base::json::Value to_value(const SaveOutcome& outcome);

// Rewrites the article as `write_article_with_front_matter` does, but only while the
// file holds the bytes `expected` describes (nothing expected: no file may be there).
// The file is compared before the merge, whose base is then what the caller read, and
// the file's identity and times again right before the new file is renamed into
// place, so a change made meanwhile is not written over.
AppResult<SaveOutcome> save_if_unchanged(const ArticlePlace& place, std::string_view content,
                                         const std::optional<ArticleFrontMatter>& input,
                                         const std::optional<FileState>& expected);

// Writes a new article as `create_article_with_front_matter` does (missing folders
// made), but only where nothing is: nothing when a file, a folder or a link is
// already at the place. The article's name appears with the whole text, so a crash
// leaves the whole article or none (and the name free).
AppResult<std::optional<TrackedArticle>> create_new_article(const ArticlePlace& place, std::string_view content,
                                                            const std::optional<ArticleFrontMatter>& input);

}  // namespace postwren::workspace::article

namespace postwren::base::json {
template <>
struct Reader<workspace::article::FileState> {
  static Result<workspace::article::FileState> read(const Node& node);
};
}  // namespace postwren::base::json
