// The pieces of a publish run: its options, the split of the ids, the article each
// platform gets, and the history line and audit event a run leaves.
#include "publish/run.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json/text_writer.hpp"

namespace postwren::publish {
namespace {

namespace json = base::json;

// Gives the reader's message, or "<read>" when the text was accepted, so input that is wrongly
// accepted shows up as a mismatch.
std::string options_error(std::string_view text) {
  auto r = json::read_text<SyncOptions>(text);
  return r ? "<read>" : r.error().message();
}

TEST(SyncOptions, ObjectAndArrayFormsWithDefaults) {
  // Unknown keys are skipped, and a missing publishMode falls back to "draft".
  auto none = json::read_text<SyncOptions>(R"({"unknown":1})");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->publish_mode, "draft");
  EXPECT_FALSE(none->action || none->page_debug || none->platform_publish_configs || none->platform_articles);

  // For the optional fields an explicit null reads the same as a missing key. publishMode is not
  // optional, and a null there is an error.
  auto full = json::read_text<SyncOptions>(
      R"({"publishMode":"publish","action":null,"pageDebug":true,"platformPublishConfigs":{"a":1},"platformArticles":null})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->publish_mode, "publish");
  EXPECT_FALSE(full->action);
  EXPECT_EQ(full->page_debug, true);
  EXPECT_EQ(full->platform_publish_configs, json::Value::parse(R"({"a":1})"));
  EXPECT_FALSE(full->platform_articles);

  // In the array form position picks the field: the first element is the publish mode, the second
  // the action. Fields past the end of the array keep their defaults.
  auto short_array = json::read_text<SyncOptions>(R"(["publish","draft"])");
  ASSERT_TRUE(short_array);
  EXPECT_EQ(short_array->action, "draft");
  EXPECT_FALSE(short_array->page_debug);
}

TEST(SyncOptions, Errors) {
  // The column is that of the last character read when the error is found. Here null fills columns
  // 16 to 19; for the duplicate field below, column 22 is the closing quote of the second key.
  EXPECT_EQ(options_error(R"({"publishMode":null})"), "invalid type: null, expected a string at line 1 column 19");
  EXPECT_EQ(options_error(R"({"pageDebug":"yes"})"),
            "invalid type: string \"yes\", expected a boolean at line 1 column 18");
  EXPECT_EQ(options_error(R"({"action":"a","action":"b"})"), "duplicate field `action` at line 1 column 22");
  // Six elements are one more than the five fields, and the surplus is an error even when it is
  // null.
  EXPECT_NE(options_error(R"(["draft",null,null,null,null,null])"), "<read>");
  EXPECT_EQ(options_error("7"), "invalid type: integer `7`, expected struct SyncOptions at line 1 column 1");
}

// An action that is set replaces the mode, even when it is empty, so "publish" with an empty
// action is a draft. The match is exact: "Publish" with a capital also stays a draft, so an
// unknown word never publishes.
TEST(SyncOptions, DraftUnlessTheEffectiveModeIsPublish) {
  struct Case {
    const char* mode;
    std::optional<std::string> action;
    bool draft;
  } cases[] = {
      {"draft", std::nullopt, true}, {"publish", std::nullopt, false}, {"Publish", std::nullopt, true},
      {"draft", "publish", false},   {"publish", "draft", true},       {"publish", "", true},
  };
  for (const auto& c : cases) {
    SyncOptions o;
    o.publish_mode = c.mode;
    o.action = c.action;
    EXPECT_EQ(draft_only(o), c.draft) << c.mode << " / " << c.action.value_or("<none>");
  }
}

TEST(PlatformIds, SplitKeepsTheOrderOfEachClass) {
  // The prefix is matched at the start and by case, so "CMS:2" and "xcms:3" go to the bridge. A
  // bare "cms:" still counts as a CMS id, and the repeated "cms:1" is kept twice.
  auto split = split_platform_ids({"zhihu", "cms:1", "CMS:2", "cms:", "juejin", "cms:1", "xcms:3"});
  EXPECT_EQ(split.bridge_ids, (std::vector<std::string>{"zhihu", "CMS:2", "juejin", "xcms:3"}));
  EXPECT_EQ(split.cms_ids, (std::vector<std::string>{"cms:1", "cms:", "cms:1"}));
}

TEST(ArticleForPlatform, TakesAReadableOverrideWhole) {
  const ArticleInput article{"T", "M", std::nullopt, std::string("c.png"), std::nullopt, std::nullopt, std::nullopt};
  // Overrides are keyed by the full platform id. The entry for the bare "abc" is there to show
  // that it is not picked up for "cms:abc".
  const auto overrides =
      json::Value::parse(R"({"cms:abc":{"title":"Own","markdown":"Own body"},"abc":{"title":"Bare","markdown":"B"},)"
                         R"("cms:bad":{"title":"No markdown"}})");
  ArticleInput own = article_for_platform(article, "cms:abc", overrides);
  // Nothing is merged from the shared article: its cover "c.png" is gone because the override
  // names none.
  EXPECT_EQ(own,
            (ArticleInput{"Own", "Own body", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  // An override without markdown cannot be read as an article, so the shared one is used, as it is
  // when the entry is missing or the overrides are not an object.
  EXPECT_EQ(article_for_platform(article, "cms:bad", overrides), article);
  EXPECT_EQ(article_for_platform(article, "cms:other", overrides), article);
  EXPECT_EQ(article_for_platform(article, "cms:abc", json::Value::parse("[1]")), article);
  EXPECT_EQ(article_for_platform(article, "cms:abc", std::nullopt), article);
}

TEST(FinishedRun, HistoryRecordAndAuditEvent) {
  const ArticleInput article{"Title", "M", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // The quote, backslash and line feed in this id must come out escaped in both the history JSON
  // and the audit details.
  const std::vector<std::string> ids = {"zhihu", "cms:a\"b\\c\n"};
  // The draft flag and the trailing "extra" value are set here, yet the history JSON below has
  // neither.
  SyncResult ok{"zhihu", true, "p1", "https://z/p1", true, std::nullopt, "done", json::Value("extra")};
  SyncResult bad{"cms:a\"b\\c\n",  false,        std::nullopt, std::nullopt, true,
                 "CMS 账户不存在", std::nullopt, std::nullopt};
  const std::vector<SyncResult> results = {ok, bad};
  // Times are seconds and nanoseconds: 500000000 is written as ".500", and a zero fraction is left
  // out.
  const FinishedRun run{article, ids, results, {1714557600, 0}, {1714557601, 500000000}};

  auto record = history_record(run);
  EXPECT_EQ(record.id.size(), 36u);
  // Only the length of the id is checked, 36 as for a UUID in text form; a fixed value then lets
  // the rest be compared whole.
  record.id = "r";
  EXPECT_EQ(*json::write_compact(infra::publish_history::to_value(record)),
            R"({"id":"r","startedAt":"2024-05-01T10:00:00Z","finishedAt":"2024-05-01T10:00:01.500Z",)"
            R"("articleTitle":"Title","articleFileName":null,"platforms":["zhihu","cms:a\"b\\c\n"],)"
            R"("results":[{"platform":"zhihu","success":true,"postId":"p1","postUrl":"https://z/p1","error":null,)"
            R"("message":"done"},{"platform":"cms:a\"b\\c\n","success":false,"postId":null,"postUrl":null,)"
            R"("error":"CMS 账户不存在","message":null}],"overallStatus":"partial"})");

  auto event = audit_event(run);
  EXPECT_EQ(event.actor, "user");
  EXPECT_EQ(event.action, "sync");
  EXPECT_EQ(event.resource_type, "article");
  EXPECT_EQ(event.resource_id, "Title");
  EXPECT_EQ(event.status, "partial");
  // One success out of two results gives "1/2" and the status "partial".
  EXPECT_EQ(event.details, R"(platforms=["zhihu", "cms:a\"b\\c\n"], success=1/2)");
  EXPECT_FALSE(event.client_version);
}

TEST(FinishedRun, StatusComesFromTheResults) {
  const ArticleInput article{"T", "M", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  const std::vector<std::string> none;
  const std::vector<SyncResult> empty;
  // With no results at all nothing has failed, so the run counts as a success.
  const FinishedRun nothing{article, none, empty, {}, {}};
  EXPECT_EQ(history_record(nothing).overall_status, "success");
  EXPECT_EQ(audit_event(nothing).details, "platforms=[], success=0/0");

  const std::vector<std::string> one = {"zhihu"};
  // Two results for a single id: the total in "0/2" is the number of results, not of requested
  // platforms.
  const std::vector<SyncResult> two_failed = {SyncResult{"zhihu", false}, SyncResult{"extra", false}};
  const FinishedRun failed{article, one, two_failed, {}, {}};
  EXPECT_EQ(audit_event(failed).status, "failed");
  EXPECT_EQ(audit_event(failed).details, R"(platforms=["zhihu"], success=0/2)");
}

}  // namespace
}  // namespace postwren::publish
