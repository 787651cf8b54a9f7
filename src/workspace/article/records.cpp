#include "workspace/article/records.hpp"

#include <nlohmann/json.hpp>

#include "base/digest.hpp"
#include "base/json/form.hpp"

namespace postwren::workspace::article {

namespace {

const base::json::Form<ArticleMeta>& meta_form() {
  using M = ArticleMeta;
  static const auto form = std::move(base::json::Form<M>("ArticleMeta")
                                         .required("id", &M::id)
                                         .required("fileName", &M::file_name)
                                         .required("relativePath", &M::relative_path)
                                         .required("title", &M::title)
                                         .required("updatedAt", &M::updated_at)
                                         .optional("sourceUrl", &M::source_url)
                                         .omit_when_absent(&M::source_url)
                                         .optional("cover", &M::cover)
                                         .omit_when_absent(&M::cover)
                                         .optional("tags", &M::tags)
                                         .omit_when_absent(&M::tags)
                                         .optional("category", &M::category)
                                         .omit_when_absent(&M::category)
                                         .optional("summary", &M::summary)
                                         .omit_when_absent(&M::summary));
  return form;
}

const base::json::Form<Article>& article_form() {
  static const auto form = std::move(base::json::Form<Article>("Article")
                                         .nested("meta", base::json::Presence::Required, &Article::meta, meta_form())
                                         .required("content", &Article::content));
  return form;
}

}  // namespace

std::string article_id(std::string_view relative_path) { return base::digest::md5_hex(relative_path); }

base::json::Value to_value(const ArticleMeta& meta) { return meta_form().write(meta); }

base::json::Value to_value(const Article& article) { return article_form().write(article); }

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
