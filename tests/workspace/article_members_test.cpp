// Every member of kArticleMembers travels every road an article takes: its JSON forms,
// the listing's text, the front-matter block, the reading of a file, the merge of the
// front end's input and the index's table. The values are made from the table itself,
// one of its own for each member, so a member added to the table is checked on every
// road without a fixture naming it.
#include <gtest/gtest.h>

#include <set>

#include "base/json/form.hpp"
#include "base/json/text_writer.hpp"
#include "base/json/value_writers.hpp"
#include "workspace/article/file.hpp"
#include "workspace/article/members.hpp"
#include "workspace/index.hpp"
#include "workspace/workspace_fixture.hpp"

namespace postwren::workspace::article {
namespace {

// A value that belongs to one member (named by `key`) and one side (`side`), so that
// no member's value can pass for another's.
void mark(std::string& out, std::string_view key, std::string_view side) {
  out = std::string(key) + " " + std::string(side);
}
void mark(std::optional<std::string>& out, std::string_view key, std::string_view side) {
  out.emplace();
  mark(*out, key, side);
}
void mark(std::optional<std::vector<std::string>>& out, std::string_view key, std::string_view side) {
  out = std::vector<std::string>{std::string(key) + " " + std::string(side) + " 1",
                                 std::string(key) + " " + std::string(side) + " 2"};
}

ArticleMeta every_member_marked() {
  ArticleMeta meta;
  for_each_member([&](const auto& m, std::size_t) { mark(meta.*m.meta, m.json_key, "listed"); });
  return meta;
}

// Every member the front matter stores, marked as coming from `side`.
template <class Record>
Record every_stored_member_marked(std::string_view side) {
  Record record;
  for_each_stored_member([&](const auto& m, std::size_t) { mark(record.*m.input, m.json_key, side); });
  return record;
}

bool is_set(const std::string& text) { return !text.empty(); }
template <class V>
bool is_set(const std::optional<V>& value) {
  return value.has_value();
}

std::string text_of(const base::json::Value& value) { return *base::json::write_compact(value); }

TEST(ArticleMembers, EveryMemberHasItsKeyInTheJsonForms) {
  const ArticleMeta meta = every_member_marked();
  const base::json::Value json = to_value(meta);
  EXPECT_EQ(json.size(), kArticleMemberCount);
  for_each_member([&](const auto& m, std::size_t) {
    ASSERT_TRUE(json.contains(m.json_key)) << m.json_key;
    EXPECT_EQ(json[std::string(m.json_key)], base::json::json_of(meta.*m.meta)) << m.json_key;
  });
  // The listing's own writer gives the same text, member for member.
  EXPECT_EQ(*compact_text({meta}), "[" + text_of(json) + "]");

  // The front end's input, in its object form and its array form.
  const auto given = every_stored_member_marked<ArticleFrontMatter>("given");
  base::json::Value object = base::json::Value::object();
  base::json::Value array = base::json::Value::array();
  for_each_stored_member([&](const auto& m, std::size_t) {
    object[std::string(m.json_key)] = base::json::json_of(given.*m.input);
    array.push_back(base::json::json_of(given.*m.input));
  });
  for (const auto& form : {object, array}) {
    auto read = base::json::read_text<ArticleFrontMatter>(text_of(form));
    ASSERT_TRUE(read) << read.error().message();
    for_each_stored_member(
        [&](const auto& m, std::size_t) { EXPECT_EQ((*read).*m.input, given.*m.input) << m.json_key; });
  }
}

TEST(ArticleMembers, EveryStoredMemberIsWrittenIntoTheBlockAndReadBack) {
  auto stored = every_stored_member_marked<FrontMatter>("stored");
  auto yaml = write_front_matter_yaml(stored);
  ASSERT_TRUE(yaml) << yaml.error().message();
  auto read = parse_front_matter_yaml(*yaml);
  ASSERT_TRUE(read) << *yaml;
  EXPECT_TRUE(read->extra.empty()) << *yaml;
  for_each_stored_member([&](const auto& m, std::size_t) {
    EXPECT_NE(yaml->find("\n" + std::string(m.yaml_key) + ":"), std::string::npos) << m.yaml_key << "\n" << *yaml;
    EXPECT_EQ((*read).*m.input, stored.*m.input) << m.yaml_key;
  });

  // Absent members are written as null and read back as absent.
  auto none = parse_front_matter_yaml(*write_front_matter_yaml(FrontMatter{}));
  ASSERT_TRUE(none);
  for_each_stored_member([&](const auto& m, std::size_t) { EXPECT_FALSE((*none).*m.input) << m.yaml_key; });
}

TEST(ArticleMembers, EveryStoredMemberOfAFileIsListedAndMergedWithTheInput) {
  const auto stored = every_stored_member_marked<FrontMatter>("stored");
  const auto text = article_file_text(stored, "# Heading\nbody");
  ASSERT_TRUE(text) << text.error().message();
  const Article article = article_from_text(*text, base::timestamp::Timestamp{1714557600, 0}, "/w/a.md", "/w");
  for_each_stored_member([&](const auto& m, std::size_t) {
    if constexpr (ListedAsStored<decltype(m)>) {
      EXPECT_EQ(article.meta.*m.meta, stored.*m.input) << m.json_key;
    }
  });
  EXPECT_EQ(article.meta.title, stored.title);

  // Every member the input gives replaces the stored one; one it leaves out stays.
  const auto given = every_stored_member_marked<ArticleFrontMatter>("given");
  const FrontMatter merged = merge_front_matter(stored, "# Heading", given);
  const FrontMatter kept = merge_front_matter(stored, "no heading", ArticleFrontMatter{});
  for_each_stored_member([&](const auto& m, std::size_t) {
    EXPECT_EQ(merged.*m.input, given.*m.input) << m.json_key;
    EXPECT_EQ(kept.*m.input, stored.*m.input) << m.json_key;
  });
}

class ArticleMembersIndex : public testing::WorkspaceTest {};

TEST_F(ArticleMembersIndex, EveryMemberHasItsColumnAndIsListedFromTheRow) {
  std::vector<std::string> columns;
  auto info = conn().prepare("SELECT name FROM pragma_table_info('articles') ORDER BY cid");
  ASSERT_TRUE(info);
  while (*info->step()) columns.push_back(info->column_text(0));
  std::vector<std::string> expected;
  for_each_member([&](const auto& m, std::size_t) { expected.emplace_back(m.column); });
  expected.insert(expected.end(), {"mtime", "workspace_dir"});
  EXPECT_EQ(std::set<std::string>(columns.begin(), columns.end()),
            std::set<std::string>(expected.begin(), expected.end()));
  EXPECT_EQ(columns.size(), expected.size());

  testing::write_file(ws_ / "a.md", *article_file_text(every_stored_member_marked<FrontMatter>("stored"), "body"));
  auto from_file = index::WorkspaceIndex::sync(conn(), ws_);
  ASSERT_TRUE(from_file && from_file->size() == 1u);
  for_each_member([&](const auto& m, std::size_t) { EXPECT_TRUE(is_set((*from_file)[0].*m.meta)) << m.json_key; });
  // Listed again from the row, the file unchanged: the same article, every member.
  auto from_row = index::WorkspaceIndex::sync(conn(), ws_);
  ASSERT_TRUE(from_row);
  EXPECT_EQ(*from_row, *from_file);
}

}  // namespace
}  // namespace postwren::workspace::article
