/*
 * Checks the log module by its results: the text of a line, which records pass the filter, and
 * what a FileSink does with whatever already stands at its path. Most tests install sinks, log
 * through the level functions, then read files or captured records straight back, with no flush or
 * wait, so a record must have reached its sinks by the time the call returns. The installed sinks
 * are shared by the whole process, so the fixture uninstalls them after each test.
 */
#include "base/log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <vector>

#include "base/fs.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::base::log {
namespace {

class LogTest : public ::testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, so the sinks are uninstalled while the folder
  // object that holds their files still exists.
  void TearDown() override { uninstall(); }
  test_support::TempDir dir;
};

TEST_F(LogTest, LineFormat) {
  // The fraction is cut, not rounded: 0.999 of a second past 06:44:12 still prints as 06:44:12.
  Record r{Level::Warn, "postwren_lib::infra::updater_clean", "hello", timestamp::Timestamp{1765781052, 999'000'000}};
  EXPECT_EQ(format_line(r), "[2025-12-15][06:44:12][postwren_lib::infra::updater_clean][WARN] hello\n");
  r.level = Level::Error;
  r.time = {0, 0};
  EXPECT_EQ(format_line(r), "[1970-01-01][00:00:00][postwren_lib::infra::updater_clean][ERROR] hello\n");
}

TEST_F(LogTest, WritesExactLinesToEveryFileAndDropsRecordsBelowTheLevel) {
  // The names differ only in case, so this needs a file system that tells them apart; elsewhere
  // both sinks would share one file.
  auto a = dir.path() / "PostWren.log";
  auto b = dir.path() / "postwren.log";
  install(Filter{}, {std::make_shared<FileSink>(a), std::make_shared<FileSink>(b)});
  info("postwren_lib", "lib setup: {}", "initializing workspace index db");
  debug("postwren_lib", "dropped");
  const std::regex line(
      R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[postwren_lib\]\[INFO\] lib setup: initializing workspace index db\n)");
  for (const auto& f : {a, b}) {
    auto text = fs::read_file(f);
    ASSERT_TRUE(text);
    // The match must cover the whole text, so a second line, such as the debug record the default
    // filter drops, would fail it too.
    EXPECT_TRUE(std::regex_match(*text, line)) << *text;
  }
}

TEST_F(LogTest, PerTargetLevels) {
  auto capture = std::make_shared<CaptureSink>();
  Filter filter;
  // A target's level also covers names below it after "::", so "websocket::frame" needs Warn as
  // well, while "websocketish" merely shares the letters and keeps the default level.
  filter.target_levels = {{"websocket", Level::Warn}};
  install(filter, {capture});
  info("websocket", "frame sent");
  info("websocket::frame", "frame sent again");
  warn("websocket", "peer closed");
  info("websocketish", "other target");
  info("postwren_lib", "normal");
  auto records = capture->records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].message, "peer closed");
  EXPECT_EQ(records[1].message, "other target");
  EXPECT_EQ(records[2].message, "normal");
}

TEST_F(LogTest, NothingIsWrittenBeforeSinksAreInstalled) {
  auto capture = std::make_shared<CaptureSink>();
  error("postwren_lib", "lost");
  install(Filter{}, {capture});
  error("postwren_lib", "kept");
  ASSERT_EQ(capture->records().size(), 1u);
  EXPECT_EQ(capture->records()[0].message, "kept");
}

TEST_F(LogTest, AFileAboutToPassTheLimitStartsAfresh) {
  auto path = dir.path() / "small.log";
  auto sink = std::make_shared<FileSink>(path, 100);
  install(Filter{}, {sink});
  // Each line is 47 bytes: "[YYYY-MM-DD][HH:MM:SS][t][INFO] " is 32 bytes plus 14 and a line feed.
  info("t", "{}", std::string(14, 'a'));
  info("t", "{}", std::string(14, 'b'));
  // Two lines make 94 bytes, still within 100, so the second must be appended and not start a new
  // file.
  EXPECT_EQ(fs::read_file(path)->size(), 94u);
  info("t", "{}", std::string(14, 'c'));  // 141 > 100: delete and start afresh
  auto text = *fs::read_file(path);
  // Exactly one line is left: the record that passed the limit goes into the new file and is not
  // lost with the old one.
  EXPECT_EQ(text.size(), 47u);
  EXPECT_NE(text.find("cccc"), std::string::npos);
}

TEST_F(LogTest, AFileAlreadyAtTheLimitIsDeletedWhenOpened) {
  auto path = dir.path() / "PostWren.log";
  ASSERT_TRUE(fs::write_atomic(path, std::string(40000, 'x')));
  install(Filter{}, {std::make_shared<FileSink>(path)});
  info("postwren_lib", "fresh");
  auto text = *fs::read_file(path);
  EXPECT_LT(text.size(), 100u);
  EXPECT_NE(text.find("fresh"), std::string::npos);

  auto below = dir.path() / "below.log";
  ASSERT_TRUE(fs::write_atomic(below, std::string(39999, 'x')));
  install(Filter{}, {std::make_shared<FileSink>(below)});
  info("postwren_lib", "appended");  // would pass 40000: starts afresh too
  EXPECT_LT(fs::read_file(below)->size(), 100u);
}

// Whatever stands in a log file's place other than a file is replaced by a fresh file
// of its owner's: a link (whose target stays untouched), a FIFO (never waited on).
TEST_F(LogTest, LogsAreNeverWrittenThroughALinkOrIntoAFifo) {
  const auto outside = dir.path() / "elsewhere";
  ASSERT_TRUE(fs::write_atomic(outside, "theirs\n", 0644));
  const auto linked = dir.path() / "linked.log";
  const auto dangling = dir.path() / "dangling.log";
  const auto pipe = dir.path() / "pipe.log";
  const auto old = dir.path() / "old.log";
  std::filesystem::create_symlink(outside, linked);
  std::filesystem::create_symlink(dir.path() / "nowhere", dangling);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  ASSERT_TRUE(fs::write_atomic(old, "kept\n", 0644));
  std::vector<std::shared_ptr<Sink>> sinks;
  // Nobody reads from the pipe, so a plain blocking open for writing would hang the test here.
  for (const auto& p : {linked, dangling, pipe, old}) sinks.push_back(std::make_shared<FileSink>(p));
  install(Filter{}, sinks);
  info("t", "record");

  EXPECT_EQ(*fs::read_file(outside), "theirs\n");
  // An open that creates files and follows links would have made the dangling link's target.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "nowhere"));
  for (const auto& p : {linked, dangling, pipe, old}) {
    SCOPED_TRACE(p.string());
    // The status of the name itself is taken, since following a link left in place would report
    // its target's kind.
    const auto status = std::filesystem::symlink_status(p);
    EXPECT_EQ(status.type(), std::filesystem::file_type::regular);
    EXPECT_EQ(status.permissions(), std::filesystem::perms(0600));
    auto text = fs::read_file(p);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("[t][INFO] record\n"), std::string::npos) << *text;
  }
  // An existing log is appended to, only its mode narrowed.
  EXPECT_TRUE(fs::read_file(old)->starts_with("kept\n"));
}

}  // namespace
}  // namespace postwren::base::log
