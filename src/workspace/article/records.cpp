#include "workspace/article/records.hpp"

#include <nlohmann/json.hpp>

#include "base/digest.hpp"
#include "base/json/form.hpp"
#include "base/json/text_writer.hpp"
#include "base/json/value_writers.hpp"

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

// The keys of the meta's JSON form, as the form above writes them, each with the
// punctuation before it.
constexpr std::string_view kId = "{\"id\":";
constexpr std::string_view kFileName = ",\"fileName\":";
constexpr std::string_view kRelativePath = ",\"relativePath\":";
constexpr std::string_view kTitle = ",\"title\":";
constexpr std::string_view kUpdatedAt = ",\"updatedAt\":";
constexpr std::string_view kSourceUrl = ",\"sourceUrl\":";
constexpr std::string_view kCover = ",\"cover\":";
constexpr std::string_view kTags = ",\"tags\":";
constexpr std::string_view kCategory = ",\"category\":";
constexpr std::string_view kSummary = ",\"summary\":";

// The length of a string written with no escape, and of a member absent or not.
std::size_t quoted_size(std::string_view text) { return text.size() + 2; }
std::size_t member_size(std::string_view key, const std::optional<std::string>& value) {
  return value ? key.size() + quoted_size(*value) : 0;
}

// The length of a meta's text when none of its strings needs an escape (the usual case:
// escapes only make the buffer grow).
std::size_t text_size(const ArticleMeta& m) {
  std::size_t size = kId.size() + quoted_size(m.id) + kFileName.size() + quoted_size(m.file_name) +
                     kRelativePath.size() + quoted_size(m.relative_path) + kTitle.size() + quoted_size(m.title) +
                     kUpdatedAt.size() + quoted_size(m.updated_at) + member_size(kSourceUrl, m.source_url) +
                     member_size(kCover, m.cover) + member_size(kCategory, m.category) +
                     member_size(kSummary, m.summary) + 1;
  if (m.tags) {
    size += kTags.size() + 2 + (m.tags->empty() ? 0 : m.tags->size() - 1);
    for (const auto& tag : *m.tags) size += quoted_size(tag);
  }
  return size;
}

// Appends the meta's JSON object; false when one of its strings is not UTF-8.
bool append_meta(std::string& out, const ArticleMeta& m) {
  auto member = [&out](std::string_view key, std::string_view value) {
    out += key;
    return base::json::append_string(out, value);
  };
  auto optional_member = [&member](std::string_view key, const std::optional<std::string>& value) {
    return !value || member(key, *value);
  };
  if (!member(kId, m.id) || !member(kFileName, m.file_name) || !member(kRelativePath, m.relative_path) ||
      !member(kTitle, m.title) || !member(kUpdatedAt, m.updated_at) || !optional_member(kSourceUrl, m.source_url) ||
      !optional_member(kCover, m.cover)) {
    return false;
  }
  if (m.tags) {
    out += kTags;
    out += '[';
    for (std::size_t i = 0; i < m.tags->size(); ++i) {
      if (i > 0) out += ',';
      if (!base::json::append_string(out, (*m.tags)[i])) return false;
    }
    out += ']';
  }
  if (!optional_member(kCategory, m.category) || !optional_member(kSummary, m.summary)) return false;
  out += '}';
  return true;
}

}  // namespace

std::expected<std::string, base::json::Error> compact_text(const std::vector<ArticleMeta>& listing) {
  std::size_t size = 2 + (listing.empty() ? 0 : listing.size() - 1);
  for (const auto& meta : listing) size += text_size(meta);
  std::string out;
  out.reserve(size);
  out += '[';
  for (std::size_t i = 0; i < listing.size(); ++i) {
    if (i > 0) out += ',';
    if (!append_meta(out, listing[i])) {
      // Rare (the index stores valid UTF-8): the Value's writer gives the failure its text.
      return base::json::write_compact(base::json::Writer<std::vector<ArticleMeta>>::write(listing));
    }
  }
  out += ']';
  return out;
}

std::string article_id(std::string_view relative_path) { return base::digest::md5_hex(relative_path); }

base::json::Value to_value(const ArticleMeta& meta) { return meta_form().write(meta); }

base::json::Value to_value(const Article& article) { return article_form().write(article); }

}  // namespace postwren::workspace::article

namespace postwren::base::json {

Result<workspace::article::ArticleFrontMatter> Reader<workspace::article::ArticleFrontMatter>::read(const Node& node) {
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
