// The article records the front end receives and sends, with their JSON forms.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/record_reader.hpp"
#include "base/json/value.hpp"

namespace postwren::workspace::article {

// One article as the front end lists it. Its JSON keys, in the order of
// kArticleMembers (workspace/article/members.hpp), each optional one left out when
// absent.
struct ArticleMeta {
  std::string id;
  std::string file_name;
  std::string relative_path;  // "/" separators
  std::string title;
  std::string updated_at;
  std::optional<std::string> source_url;
  std::optional<std::string> cover;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> category;
  std::optional<std::string> summary;

  friend bool operator==(const ArticleMeta&, const ArticleMeta&) = default;
};

// An article read from its file: the meta and the body. JSON {"meta": ..., "content": ...}.
struct Article {
  ArticleMeta meta;
  std::string content;
};

// The front matter as the front end sends it: every member optional, no version and
// no other keys (the stored front matter adds those). An object with the JSON keys of
// kArticleMembers, or an array of exactly their values in that order.
struct ArticleFrontMatter {
  std::optional<std::string> title;
  std::optional<std::string> source_url;
  std::optional<std::string> cover;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> category;
  std::optional<std::string> summary;
};

// The id of the article at a workspace-relative path: the lower-case hexadecimal MD5
// of the path's UTF-8 bytes. The same relative path has the same id in every workspace.
std::string article_id(std::string_view relative_path);

base::json::Value to_value(const ArticleMeta& meta);
base::json::Value to_value(const Article& article);

// The compact JSON text of a listing: the text of its Value, failing alike, written
// straight into one buffer sized beforehand. A listing of thousands of articles then
// costs about what copying its texts does, without a Value per article.
std::expected<std::string, base::json::Error> compact_text(const std::vector<ArticleMeta>& listing);

}  // namespace postwren::workspace::article

namespace postwren::base::json {
template <>
struct Reader<workspace::article::ArticleFrontMatter> {
  static Result<workspace::article::ArticleFrontMatter> read(const Node& node);
};
}  // namespace postwren::base::json
