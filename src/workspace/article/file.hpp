// Article files: reading one into the records the front end receives, and writing one
// back with its front matter merged from the front end's input. Every path here has
// already been resolved and checked by the caller.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/errors.hpp"
#include "base/timestamp.hpp"
#include "workspace/article/front_matter.hpp"
#include "workspace/article/records.hpp"

namespace postwren::workspace::article {

// Reads the article at `file` of the workspace `workspace`: the whole file, which must
// be a regular file of UTF-8 text (else AppError::io, "not a regular file" for a FIFO
// or a device, which is never waited on), its front matter and body, its name, its
// modification time as RFC 3339 with +00:00, its title
// (the front matter's, else the body's first heading, else the file name), and its
// path relative to the workspace with its id.
AppResult<Article> read_article(const std::filesystem::path& file, const std::filesystem::path& workspace);

// The same for a file that is opened as `name` inside the open folder `folder_fd`, so
// that a walk over the workspace spares the system looking the whole path up again;
// `file` is its path for the names and the id, and `known` its metadata (links
// followed) when the walk has just read it, else null.
AppResult<Article> read_article_at(int folder_fd, const char* name, const std::filesystem::path& file,
                                   const std::filesystem::path& workspace, const struct stat* known);

// The article that the text `text` of the file `file` of the workspace `workspace`,
// last modified at `modified`, makes: as `read_article` gives it.
Article article_from_text(std::string_view text, base::timestamp::Timestamp modified, const std::filesystem::path& file,
                          const std::filesystem::path& workspace);

// The front matter a write stores: the title comes from the input, else the
// content's first heading, else `base`; each other member from the input when it
// gives one, else from `base`; `base`'s other keys stay. So an absent input value
// never removes a stored one.
FrontMatter merge_front_matter(FrontMatter base, std::string_view content,
                               const std::optional<ArticleFrontMatter>& input);

// The text of an article file: "---\n", the front matter (at the current version),
// "---\n\n" and the content.
AppResult<std::string> article_file_text(FrontMatter front_matter, std::string_view content);

// Writes the text `article_file_text` gives, replacing the file as a whole. The folder
// must exist.
AppResult<void> write_article_file(const std::filesystem::path& file, FrontMatter front_matter,
                                   std::string_view content);

// Rewrites the article at `file` (a new file when there is none) with `content` as
// its body, merging `input` into the front matter already there. A file that cannot
// be read is left untouched.
AppResult<void> write_article_with_front_matter(const std::filesystem::path& file, std::string_view content,
                                                const std::optional<ArticleFrontMatter>& input);

// Writes a new article file with the front matter made from `input` and the content's
// heading, creating missing folders; a file already there is replaced.
AppResult<void> create_article_with_front_matter(const std::filesystem::path& file, std::string_view content,
                                                 const std::optional<ArticleFrontMatter>& input);

// The error of a file that is not UTF-8 text: AppError::io "stream did not contain
// valid UTF-8".
AppError not_utf8_text();

// The text of a file that must be UTF-8 (else `not_utf8_text()`).
AppResult<std::string> read_utf8_file(const std::filesystem::path& file);

}  // namespace postwren::workspace::article
