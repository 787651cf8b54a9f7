/*
 * Turns article files into records and records into article files. Reading takes text and
 * modification time from one open file, checks the encoding, splits off the front matter and fills
 * the meta from it, the body and the path. Writing merges the caller's input over a base front
 * matter, sets it as YAML above the content and replaces the file. The text steps touch no file
 * themselves, so code with its own way of reading and saving can use them too.
 */
#include "workspace/article/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "base/fs.hpp"
#include "base/timestamp.hpp"
#include "base/utf8.hpp"
#include "workspace/article/members.hpp"
#include "workspace/file_replace.hpp"
#include "workspace/paths.hpp"

namespace postwren::workspace::article {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

struct FileText {
  std::string text;
  base::timestamp::Timestamp modified;
};

// Reads the whole file, which must be a regular one, and its modification time.
// `known` is the metadata the caller has just read, if any.
AppResult<FileText> read_text_and_time(int folder_fd, const char* name, const struct stat* known) {
  // Text and time come from the same open file, so a rename onto the name in between cannot pair
  // one file's text with another's time.
  auto file = base::fs::open_regular(folder_fd, name, O_RDONLY, 0, known);
  if (!file) return std::unexpected(AppError::io(file.error()));
  const struct stat& st = file->metadata;
  FileText out;
  out.modified = base::timestamp::Timestamp{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                                            static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
  auto text = base::fs::read_all(file->fd.get(), static_cast<std::size_t>(st.st_size));
  if (!text) return std::unexpected(AppError::io(text.error()));
  out.text = std::move(*text);
  if (!base::utf8::is_valid(out.text)) return std::unexpected(not_utf8_text());
  return out;
}

}  // namespace

AppError not_utf8_text() { return AppError::io(std::string(kNotUtf8)); }

AppResult<std::string> read_utf8_file(const fs::path& file) {
  auto read = read_text_and_time(AT_FDCWD, file.c_str(), nullptr);
  if (!read) return std::unexpected(read.error());
  return std::move(read->text);
}

AppResult<Article> read_article(const fs::path& file, const fs::path& workspace) {
  // With AT_FDCWD the path is resolved as usual, from the current folder when relative. The path
  // is passed twice: once to open the file, once to name it in the meta.
  return read_article_at(AT_FDCWD, file.c_str(), file, workspace, nullptr);
}

AppResult<Article> read_article_at(int folder_fd, const char* name, const fs::path& file, const fs::path& workspace,
                                   const struct stat* known) {
  auto read = read_text_and_time(folder_fd, name, known);
  if (!read) return std::unexpected(read.error());
  return article_from_text(read->text, read->modified, file, workspace);
}

Article article_from_text(std::string_view text, base::timestamp::Timestamp modified, const fs::path& file,
                          const fs::path& workspace) {
  SplitArticle split = split_front_matter(text);

  Article article;
  ArticleMeta& meta = article.meta;
  const auto own_name = paths::final_name(file.native());
  // Bytes that are not UTF-8 are replaced, since the meta holds text; a path without a final name
  // gives an empty string.
  meta.file_name = own_name ? base::utf8::lossy(*own_name) : std::string();
  meta.updated_at = base::timestamp::rfc3339(modified, base::timestamp::Zone::PlusZero);
  // The stored title comes first, then a heading found in the body, then the file name, so a file
  // with neither title nor heading is listed under its name.
  if (split.front_matter && split.front_matter->title) {
    meta.title = *split.front_matter->title;
  } else if (auto heading = extract_title(split.body)) {
    meta.title = std::move(*heading);
  } else {
    meta.title = meta.file_name;
  }
  meta.relative_path = paths::relative_text(file, workspace);
  // Derived from the relative path alone, so editing the text or the title leaves the id as it is.
  meta.id = article_id(meta.relative_path);
  if (split.front_matter) {
    for_each_stored_member([&](const auto& m, std::size_t) {
      // The values are moved out because the split result is local and its front matter is not
      // needed afterwards. Members that are not listed as stored are skipped at compile time.
      if constexpr (ListedAsStored<decltype(m)>) meta.*m.meta = std::move((*split.front_matter).*m.input);
    });
  }
  article.content = std::move(split.body);
  return article;
}

// The title order differs from reading: the caller's title, then the heading in the new content,
// then the stored title. With "Old" stored, a heading "New" and no title given, the result is
// "New", so a changed heading renames the article.
FrontMatter merge_front_matter(FrontMatter base, std::string_view content,
                               const std::optional<ArticleFrontMatter>& input) {
  std::optional<std::string> heading = extract_title(content);
  if (input && input->title) {
    base.title = input->title;
  } else if (heading) {
    base.title = std::move(heading);
  }
  if (input) {
    for_each_stored_member([&](const auto& m, std::size_t) {
      if constexpr (ListedAsStored<decltype(m)>) {
        // A member absent from the input keeps its stored value, so callers may send only what
        // changed; leaving a member out does not clear it.
        if ((*input).*m.input) base.*m.input = (*input).*m.input;
      }
    });
  }
  return base;
}

AppResult<std::string> article_file_text(FrontMatter front_matter, std::string_view content) {
  // Set on every write, whatever version the base carried, so the file states the format it is
  // written in now.
  front_matter.version = kFrontMatterVersion;
  auto yaml = write_front_matter_yaml(front_matter);
  if (!yaml) return std::unexpected(yaml.error());
  std::string text;
  text.reserve(yaml->size() + content.size() + 10);
  text += "---\n";
  text += *yaml;
  // Nothing is put between the YAML and this fence, so the YAML has to end with a line break for
  // the fence to stand on its own line.
  text += "---\n\n";
  text += content;
  return text;
}

AppResult<void> write_article_file(const fs::path& file, FrontMatter front_matter, std::string_view content) {
  auto text = article_file_text(std::move(front_matter), content);
  if (!text) return std::unexpected(text.error());
  if (auto written = replace_file(file, *text); !written) return std::unexpected(AppError::io(written.error()));
  return {};
}

AppResult<void> write_article_with_front_matter(const fs::path& file, std::string_view content,
                                                const std::optional<ArticleFrontMatter>& input) {
  FrontMatter base;
  if (paths::exists(file)) {
    auto old = read_utf8_file(file);
    // An old file that cannot be read as UTF-8 stops the write, because going on would lose the
    // front matter it holds.
    if (!old) return std::unexpected(old.error());
    if (auto stored = split_front_matter(*old).front_matter) base = std::move(*stored);
  }
  return write_article_file(file, merge_front_matter(std::move(base), content, input), content);
}

AppResult<void> create_article_with_front_matter(const fs::path& file, std::string_view content,
                                                 const std::optional<ArticleFrontMatter>& input) {
  // A bare file name has an empty parent path, which names no folder that could be made.
  if (file.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return std::unexpected(AppError::io(ec));
  }
  // Merges over empty front matter, so nothing stored under this name earlier is carried into the
  // new text.
  return write_article_file(file, merge_front_matter(FrontMatter{}, content, input), content);
}

}  // namespace postwren::workspace::article
