// The members of an article declared once: for every member of ArticleMeta its JSON
// key and its column in the index's table `articles`, and for every member the front
// matter stores also its YAML key and its member of ArticleFrontMatter (and so of the
// stored FrontMatter). The JSON forms, the listing writer, the YAML reader and writer,
// the reading of an article file, the merge of the front end's input and the index's
// SQL are all made from this table, in its order.
//
// A new front-matter member is a member of ArticleMeta and of ArticleFrontMatter, a
// line here, and a schema step adding its column (workspace/index_schema.hpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/member_count.hpp"
#include "workspace/article/records.hpp"

namespace postwren::workspace::article {

// A member the file itself gives: its place in the workspace or its time.
template <class V>
struct FileMember {
  using Listed = V;
  Listed ArticleMeta::*meta;
  std::string_view json_key;
  std::string_view column;
};

// A member the front matter stores. Listed as stored unless the listing always has a
// value (`Listed` is not optional): the title, which falls back on the body's first
// heading and then the file name.
template <class V, class ListedAs = std::optional<V>>
struct StoredMember {
  using Listed = ListedAs;
  static constexpr bool kListedAsStored = std::is_same_v<Listed, std::optional<V>>;
  Listed ArticleMeta::*meta;
  std::optional<V> ArticleFrontMatter::*input;
  std::string_view json_key;
  std::string_view yaml_key;
  std::string_view column;
};

// In the order of the JSON forms and of the front-matter block.
inline constexpr std::tuple kArticleMembers{
    FileMember<std::string>{&ArticleMeta::id, "id", "id"},
    FileMember<std::string>{&ArticleMeta::file_name, "fileName", "file_name"},
    FileMember<std::string>{&ArticleMeta::relative_path, "relativePath", "relative_path"},
    StoredMember<std::string, std::string>{&ArticleMeta::title, &ArticleFrontMatter::title, "title", "title", "title"},
    FileMember<std::string>{&ArticleMeta::updated_at, "updatedAt", "updated_at"},
    StoredMember<std::string>{&ArticleMeta::source_url, &ArticleFrontMatter::source_url, "sourceUrl", "source_url",
                              "source_url"},
    StoredMember<std::string>{&ArticleMeta::cover, &ArticleFrontMatter::cover, "cover", "cover", "cover"},
    StoredMember<std::vector<std::string>>{&ArticleMeta::tags, &ArticleFrontMatter::tags, "tags", "tags", "tags"},
    StoredMember<std::string>{&ArticleMeta::category, &ArticleFrontMatter::category, "category", "category",
                              "category"},
    StoredMember<std::string>{&ArticleMeta::summary, &ArticleFrontMatter::summary, "summary", "summary", "summary"},
};

inline constexpr std::size_t kArticleMemberCount = std::tuple_size_v<decltype(kArticleMembers)>;

// Whether a line of the table (of type M, references allowed) is a stored member, and
// one listed as stored.
template <class M>
concept StoredLine = requires {
  std::remove_cvref_t<M>::kListedAsStored;
};
template <class M>
concept ListedAsStored = StoredLine<M> && std::remove_cvref_t<M>::kListedAsStored;

// Calls `f(member, index)` for every member in table order.
template <class F>
constexpr void for_each_member(F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) { (f(std::get<I>(kArticleMembers), I), ...); }
  (std::make_index_sequence<kArticleMemberCount>());
}

// Calls `f(member, index)` for every member the front matter stores, in table order,
// `index` counting those alone.
template <class F>
constexpr void for_each_stored_member(F&& f) {
  std::size_t index = 0;
  for_each_member([&](const auto& member, std::size_t) {
    if constexpr (StoredLine<decltype(member)>) f(member, index++);
  });
}

inline constexpr std::size_t kStoredMemberCount = [] {
  std::size_t count = 0;
  for_each_stored_member([&](const auto&, std::size_t) { ++count; });
  return count;
}();

// Whether no two lines of the table name the same member of a record.
constexpr bool members_are_distinct() {
  bool distinct = true;
  for_each_member([&](const auto& a, std::size_t i) {
    for_each_member([&](const auto& b, std::size_t j) {
      if constexpr (std::is_same_v<decltype(a.meta), decltype(b.meta)>) {
        distinct = distinct && (i == j || a.meta != b.meta);
      }
    });
  });
  for_each_stored_member([&](const auto& a, std::size_t i) {
    for_each_stored_member([&](const auto& b, std::size_t j) {
      if constexpr (std::is_same_v<decltype(a.input), decltype(b.input)>) {
        distinct = distinct && (i == j || a.input != b.input);
      }
    });
  });
  return distinct;
}

static_assert(members_are_distinct(), "a member of a record has two lines in kArticleMembers");
static_assert(base::member_count<ArticleMeta>() == kArticleMemberCount,
              "every member of ArticleMeta has its line in kArticleMembers");
static_assert(base::member_count<ArticleFrontMatter>() == kStoredMemberCount,
              "every member of ArticleFrontMatter has its line in kArticleMembers");

}  // namespace postwren::workspace::article
