#include "workspace/article/records.hpp"

#include <nlohmann/json.hpp>

#include "base/digest.hpp"

namespace postwren::workspace::article {

namespace {

void put_if_present(base::json::Value& out, const char* key, const std::optional<std::string>& value) {
  if (value) out[key] = *value;
}

}  // namespace

std::string article_id(std::string_view relative_path) { return base::digest::md5_hex(relative_path); }

base::json::Value to_json(const ArticleMeta& meta) {
  base::json::Value out = base::json::Value::object();
  out["id"] = meta.id;
  out["fileName"] = meta.file_name;
  out["relativePath"] = meta.relative_path;
  out["title"] = meta.title;
  out["updatedAt"] = meta.updated_at;
  put_if_present(out, "sourceUrl", meta.source_url);
  put_if_present(out, "cover", meta.cover);
  if (meta.tags) out["tags"] = *meta.tags;
  put_if_present(out, "category", meta.category);
  put_if_present(out, "summary", meta.summary);
  return out;
}

base::json::Value to_json(const std::vector<ArticleMeta>& metas) {
  base::json::Value out = base::json::Value::array();
  for (const auto& m : metas) out.push_back(to_json(m));
  return out;
}

base::json::Value to_json(const Article& article) {
  base::json::Value out = base::json::Value::object();
  out["meta"] = to_json(article.meta);
  out["content"] = article.content;
  return out;
}

}  // namespace postwren::workspace::article

namespace postwren::base::json {

Result<workspace::article::ArticleFrontMatter> Reader<workspace::article::ArticleFrontMatter>::read(
    const Node& node) {
  using workspace::article::ArticleFrontMatter;
  static const auto record = Record<ArticleFrontMatter>("ArticleFrontMatter")
                                 .optional("title", &ArticleFrontMatter::title)
                                 .optional("sourceUrl", &ArticleFrontMatter::source_url)
                                 .optional("cover", &ArticleFrontMatter::cover)
                                 .optional("tags", &ArticleFrontMatter::tags)
                                 .optional("category", &ArticleFrontMatter::category)
                                 .optional("summary", &ArticleFrontMatter::summary);
  return record.read(node);
}

}  // namespace postwren::base::json
