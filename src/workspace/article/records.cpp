#include "workspace/article/records.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "base/digest.hpp"
#include "base/json/form.hpp"
#include "base/json/text_writer.hpp"
#include "base/json/value_writers.hpp"
#include "workspace/article/members.hpp"

namespace postwren::workspace::article {

namespace {

const base::json::Form<ArticleMeta>& meta_form() {
  static const auto form = [] {
    base::json::Form<ArticleMeta> form("ArticleMeta");
    for_each_member([&form](const auto& m, std::size_t) {
      if constexpr (base::json::IsOptional<typename std::remove_cvref_t<decltype(m)>::Listed>::value) {
        form.optional(std::string(m.json_key), m.meta).omit_when_absent(m.meta);
      } else {
        form.required(std::string(m.json_key), m.meta);
      }
    });
    return form;
  }();
  return form;
}

const base::json::Form<Article>& article_form() {
  static const auto form = std::move(base::json::Form<Article>("Article")
                                         .nested("meta", base::json::Presence::Required, &Article::meta, meta_form())
                                         .required("content", &Article::content));
  return form;
}

// The keys of the meta's JSON form as the form above writes them, quoted and followed
// by their colon.
const std::array<std::string, kArticleMemberCount>& quoted_keys() {
  static const auto keys = [] {
    std::array<std::string, kArticleMemberCount> keys;
    for_each_member([&keys](const auto& m, std::size_t i) { keys[i] = "\"" + std::string(m.json_key) + "\":"; });
    return keys;
  }();
  return keys;
}

// The lengths of values written with no escape (the usual case: escapes only make the
// buffer grow).
std::size_t value_size(const std::string& text) { return text.size() + 2; }
std::size_t value_size(const std::vector<std::string>& list) {
  std::size_t size = 2 + (list.empty() ? 0 : list.size() - 1);
  for (const auto& item : list) size += value_size(item);
  return size;
}

// Appends a value; false when a string is not UTF-8.
bool append_value(std::string& out, const std::string& text) { return base::json::append_string(out, text); }
bool append_value(std::string& out, const std::vector<std::string>& list) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    if (!append_value(out, list[i])) return false;
  }
  out += ']';
  return true;
}

// A member's value as the form writes it: nothing when it is left out (absent).
template <class V>
const V* written(const V& value) {
  return &value;
}
template <class V>
const V* written(const std::optional<V>& value) {
  return value ? &*value : nullptr;
}

// The length of a meta's text when none of its strings needs an escape.
std::size_t text_size(const ArticleMeta& meta) {
  const auto& keys = quoted_keys();
  std::size_t size = 2;  // the braces
  std::size_t members = 0;
  for_each_member([&](const auto& m, std::size_t i) {
    if (const auto* value = written(meta.*m.meta)) {
      size += keys[i].size() + value_size(*value);
      ++members;
    }
  });
  return size + (members == 0 ? 0 : members - 1);
}

// Appends the meta's JSON object; false when one of its strings is not UTF-8.
bool append_meta(std::string& out, const ArticleMeta& meta) {
  const auto& keys = quoted_keys();
  bool ok = true;
  bool first = true;
  out += '{';
  for_each_member([&](const auto& m, std::size_t i) {
    const auto* value = written(meta.*m.meta);
    if (!ok || !value) return;
    if (!first) out += ',';
    first = false;
    out += keys[i];
    ok = append_value(out, *value);
  });
  out += '}';
  return ok;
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
  static const auto record = [] {
    Record<ArticleFrontMatter> record("ArticleFrontMatter");
    workspace::article::for_each_stored_member(
        [&record](const auto& m, std::size_t) { record.optional(std::string(m.json_key), m.input); });
    return record;
  }();
  return record.read(node);
}

}  // namespace postwren::base::json
