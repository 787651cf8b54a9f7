// The front matter of an article file: a YAML mapping between two "---" lines at the
// very start of the text. Finding the block, reading it into `FrontMatter` and
// writing it back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "workspace/article/records.hpp"
#include "workspace/article/yaml_value.hpp"

namespace postwren::workspace::article {

// Every block this program writes carries this version.
inline constexpr std::int32_t kFrontMatterVersion = 1;

// The front matter as stored in the file: the article's members with the block's
// version and its other keys. The YAML keys of the members are those of
// kArticleMembers (workspace/article/members.hpp); every other key of the block is
// kept in `extra`, in file order, with its whole value.
struct FrontMatter : ArticleFrontMatter {
  std::int32_t version = kFrontMatterVersion;
  // Keys are scalars (or a null key); of a key given twice the last value is kept.
  std::vector<YamlEntry> extra;
};

// The two parts of an article text around a front-matter block.
struct FrontMatterBlock {
  std::string_view yaml;
  std::string_view body;
};

// Finds the block exactly as the pattern (?s)^---\s*\n(.*?)\n---\s*\n(.*)$ would,
// with \s any Unicode white space: "---" at the very first character, white space up
// to a line feed, the YAML text up to the first later line feed followed by "---",
// white space and a line feed; the body starts after the last line feed of the white
// space that follows the closing "---". Runs in time linear in the text.
std::optional<FrontMatterBlock> find_front_matter_block(std::string_view text);

// Reads a block's YAML text, whose lines may end in CRLF (its last line with the
// carriage return of its end, as the block gives it). Nothing when it is not valid
// YAML or breaks a rule of `FrontMatter`: a root that is not a mapping, a version that
// is not a plain 32-bit integer, a sequence or mapping where text is expected, tags
// that are not a sequence of scalars, a known key given twice, a key that is not a
// scalar, or more nodes or nesting than any real front matter has.
std::optional<FrontMatter> parse_front_matter_yaml(std::string_view yaml);

// The block's YAML text: "version", the members in the order of kArticleMembers (an
// absent value as null), then the other keys; it ends with a line feed. Fails with AppError::yaml when the writer
// refuses a value.
AppResult<std::string> write_front_matter_yaml(const FrontMatter& front_matter);

struct SplitArticle {
  std::optional<FrontMatter> front_matter;
  std::string body;
};

// The front matter and the body of an article text. A text without a readable block
// is all body. A version of 0 or below is taken as the current one (logged).
SplitArticle split_front_matter(std::string_view text);

// The first Markdown level-one heading of a text: the first line that, trimmed of
// Unicode white space, is "#", white space, then text; the result is that text.
std::optional<std::string> extract_title(std::string_view text);

}  // namespace postwren::workspace::article
