// The workspace-family commands against a real AppState: what their locks, the
// settings file and the audit log do when a step fails.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "app/command_table.hpp"
#include "base/digest.hpp"
#include "base/fs.hpp"
#include "commands/app_state_fixture.hpp"
#include "commands/article_history.hpp"
#include "commands/export.hpp"
#include "commands/publish_history.hpp"
#include "commands/settings.hpp"
#include "commands/workspace.hpp"
#include "infra/audit.hpp"
#include "platform/shell/facilities.hpp"
#include "test_support/eventually.hpp"
#include "test_support/thread_state.hpp"
#include "workspace/workspace_fixture.hpp"

namespace postwren::commands {
namespace {

namespace fs = std::filesystem;
using base::log::Level;
using test_support::AppStateFixture;
using namespace std::chrono_literals;

constexpr std::string_view kPoisoned = "poisoned lock: another task failed inside";

// The lock result is dereferenced unchecked, so this must not be called once the database mutex is
// poisoned. The guard goes on return, which leaves the mutex free for the next command.
std::int64_t audit_count(commands::AppState& state) {
  auto db = state.db.lock();
  return *infra::audit::count((*db)->connection());
}

// Leaves the mutex poisoned, as a task that failed while holding it does.
template <class T>
void poison(base::Poisonable<T>& mutex) {
  try {
    // The exception has to leave the scope while the guard is alive: the guard is then released
    // during unwinding, which is what marks the mutex. An ordinary release would leave it usable.
    auto guard = mutex.lock();
    throw std::runtime_error("task failed");
  } catch (const std::runtime_error&) {
  }
}

// Turns results with different value types into plain strings, so that they can share one list and
// one comparison.
template <class R>
std::string error_of(const R& r) {
  return r ? "<ok>" : r.error();
}

class WorkspaceCommands : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(ws_); }

  std::optional<fs::path> configured_workspace() {
    auto config = f_.state().config.lock();
    return (*config)->workspace_dir;
  }

  AppStateFixture f_;
  // Must stay below f_: members are initialised in the order of declaration, and this one asks f_
  // for its home folder.
  fs::path ws_ = f_.home() / "ws";
  base::Lane settings_lane_;
};

// The folder is changed in memory before the file is saved and is not put back when saving fails.
// The audit event comes after the save, so none is written. Only the start of the error is
// compared, as the rest comes from the system.
TEST_F(WorkspaceCommands, AFailedSaveKeepsTheWorkspaceInMemoryAndRecordsNothing) {
  // A folder where settings.json should be cannot be replaced by the file.
  fs::create_directories(f_.data_dir() / "settings.json" / "x");
  auto set = workspace::set_workspace(f_.state(), ws_.string());
  ASSERT_FALSE(set);
  EXPECT_TRUE(set.error().starts_with("IO error: ")) << set.error();
  EXPECT_EQ(configured_workspace(), ws_);
  EXPECT_EQ(audit_count(f_.state()), 0);
}

TEST_F(WorkspaceCommands, APickerThatNeverAnswersOrAnswersNoPathIsNoWorkspace) {
  // No dialog facility registered: the answer never arrives.
  EXPECT_EQ(error_of(workspace::select_workspace(f_.app(), f_.state(), settings_lane_)), "Dialog cancelled");
  auto dialog = std::make_shared<platform::shell::DialogFacility>();
  f_.app().manage(dialog);
  // Adding the character '\0' puts a real NUL inside the string. Taken as a C string the path
  // would end there and name ws_ alone, so the command has to refuse it and not use the shortened
  // path.
  dialog->queue_answer(platform::shell::FilePath{platform::shell::FilePath::Kind::Path, ws_.string() + '\0' + "/etc"});
  EXPECT_EQ(error_of(workspace::select_workspace(f_.app(), f_.state(), settings_lane_)),
            "invalid path: the path holds a NUL character");
  dialog->queue_answer(platform::shell::FilePath{platform::shell::FilePath::Kind::Path, ws_.string()});
  EXPECT_TRUE(workspace::select_workspace(f_.app(), f_.state(), settings_lane_));
  EXPECT_EQ(configured_workspace(), ws_);
  // Only the choice that succeeded is recorded; the cancelled and the refused one leave no event.
  EXPECT_EQ(audit_count(f_.state()), 1);
}

// The workspace is set before the poisoning, so that the lock is the only reason left to fail. The
// lock is taken before anything else is looked at, so neither a.md nor the file to import needs to
// exist.
TEST_F(WorkspaceCommands, APoisonedSettingsMutexStopsEveryWorkspaceCommand) {
  ASSERT_TRUE(workspace::set_workspace(f_.state(), ws_.string()));
  poison(f_.state().config);
  using Command = std::function<std::string()>;
  commands::AppState& s = f_.state();
  const Command commands[] = {
      [&] { return error_of(workspace::get_workspace(s)); },
      [&] { return error_of(workspace::set_workspace(s, ws_.string())); },
      [&] { return error_of(workspace::list_workspace_tree(s)); },
      [&] { return error_of(workspace::create_workspace_directory(s, "d")); },
      [&] { return error_of(workspace::list_articles(s)); },
      [&] { return error_of(workspace::read_article(s, "a.md")); },
      [&] { return error_of(workspace::write_article(s, "a.md", "x", std::nullopt)); },
      [&] { return error_of(workspace::create_article(s, "a.md", "x", std::nullopt)); },
      [&] { return error_of(workspace::delete_article(s, "a.md")); },
      [&] { return error_of(workspace::rename_article(s, "a.md", "b")); },
      [&] { return error_of(workspace::import_file_to_workspace(s, "/etc/hostname")); },
      [&] { return error_of(publish_history::list_history(s)); },
  };
  for (const auto& command : commands) EXPECT_EQ(command(), kPoisoned);
  // Still empty: the commands that create, write or import stopped before they touched the disk.
  EXPECT_TRUE(fs::is_empty(ws_));
  // Saved versions and exports do not need the settings.
  EXPECT_TRUE(article_history::save_article_history("a.md", "v1", s));
  EXPECT_TRUE(exports::export_text_to_file(s, (f_.home() / "out.txt").string(), "x"));
}

// What a caller is told depends on the step that the lock stops. For an index or a saved version
// it is an error, even though the article's file is already there; for an audit event it is
// success.
TEST_F(WorkspaceCommands, APoisonedDatabaseMutexFailsTheDatabaseStepAfterTheFileStep) {
  ASSERT_TRUE(workspace::set_workspace(f_.state(), ws_.string()));
  poison(f_.state().db);
  commands::AppState& s = f_.state();
  EXPECT_EQ(error_of(workspace::list_articles(s)), kPoisoned);
  // The file is written before the index is, and stays written.
  EXPECT_EQ(error_of(workspace::create_article(s, "a.md", "# A", std::nullopt)), kPoisoned);
  EXPECT_TRUE(fs::exists(ws_ / "a.md"));
  EXPECT_EQ(error_of(article_history::list_article_history("a.md", s)), kPoisoned);
  EXPECT_EQ(error_of(article_history::save_article_history("a.md", "# A", s)), kPoisoned);
  EXPECT_TRUE(f_.logs().has(Level::Warn, "postwren_lib::commands::article_history",
                            std::string("a version of a.md was not kept: ") + std::string(kPoisoned)));
  // Only the audit event is missing where it is the last step: logged, not reported.
  EXPECT_TRUE(workspace::create_workspace_directory(s, "made"));
  EXPECT_TRUE(fs::is_directory(ws_ / "made"));
  EXPECT_TRUE(exports::export_text_to_file(s, (f_.home() / "out.txt").string(), "x"));
  EXPECT_EQ(*base::fs::read_file(f_.home() / "out.txt"), "x");
  EXPECT_TRUE(f_.logs().has(Level::Error, "postwren_lib::commands::audit",
                            std::string("failed to record audit event export: ") + std::string(kPoisoned)));
}

// The index is a step after the change itself: when it cannot follow (here a trigger
// refuses every row, as a full disk would), the change is still reported as made, and
// the saved versions and the audit log follow all the same.
TEST_F(WorkspaceCommands, ChangesAreReportedWhenTheIndexCannotFollowThem) {
  ASSERT_TRUE(workspace::set_workspace(f_.state(), ws_.string()));
  commands::AppState& s = f_.state();
  // Articles and versions have to be in place before the triggers exist, since no row can be added
  // to the index afterwards.
  ASSERT_TRUE(workspace::create_article(s, "a.md", "# A", std::nullopt));
  ASSERT_TRUE(workspace::create_article(s, "c.md", "# C", std::nullopt));
  ASSERT_TRUE(article_history::save_article_history("a.md", "v1", s));
  ASSERT_TRUE(article_history::save_article_history("c.md", "v1", s));
  {
    // The block releases the database before the commands below ask for it. The triggers sit on
    // the articles table alone, so the saved versions and the audit log can still be written.
    auto db = s.db.lock();
    for (const char* when : {"INSERT", "DELETE"}) {
      ASSERT_TRUE((*db)->connection().execute(std::string("CREATE TRIGGER refuse_") + when + " BEFORE " + when +
                                              " ON articles BEGIN SELECT RAISE(ABORT, 'no room'); END"));
    }
  }
  auto logged = [&](const std::string& change, const std::string& failure) {
    return f_.logs().has(Level::Warn, "postwren_lib::commands::workspace",
                         change + ", but the article index could not follow: Path resolution failed: " + failure +
                             ": no room; the next listing brings it up to date");
  };

  EXPECT_EQ(error_of(workspace::write_article(s, "a.md", "# A2", std::nullopt)), "<ok>");
  EXPECT_TRUE(logged("article a.md written", "update article index"));
  // The new name gets the old extension, "b" becoming "b.md". The title shows that the file was
  // read again: the index could not take the last write and still holds "A".
  auto moved = workspace::rename_article(s, "a.md", "b");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->relative_path, "b.md");
  EXPECT_EQ(moved->title, "A2");
  EXPECT_TRUE(fs::exists(ws_ / "b.md"));
  EXPECT_TRUE(logged("article a.md renamed to b.md", "delete article index"));
  // The version saved under a.md has followed the article to its new name.
  EXPECT_EQ(article_history::list_article_history("b.md", s)->size(), 1u);
  EXPECT_EQ(error_of(workspace::delete_article(s, "c.md")), "<ok>");
  EXPECT_FALSE(fs::exists(ws_ / "c.md"));
  EXPECT_TRUE(logged("article c.md deleted", "delete article index"));
  EXPECT_EQ(article_history::list_article_history("c.md", s)->size(), 0u);
  // Creating or writing an article and saving a version leave no audit event.
  EXPECT_EQ(audit_count(s), 3);  // select, rename, delete

  const fs::path outside = f_.home() / "notes.md";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is imported.
  std::ofstream(outside) << "# Imported";
  auto imported = workspace::import_file_to_workspace(s, outside.string());
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(imported->meta.relative_path, "notes.md");
  EXPECT_TRUE(logged("file " + outside.string() + " imported as notes.md", "update article index"));
  // A listing that cannot save its rows for another reason than a full disk fails.
  EXPECT_EQ(error_of(workspace::list_articles(s)), "Path resolution failed: upsert article: no room");
}

// A cold listing of a large workspace holds the database mutex for its whole walk;
// the settings mutex it takes only to read the folder, so that the settings commands
// are answered while it waits for the database or walks.
TEST_F(WorkspaceCommands, AListingHoldsNoSettingsLockWhileItWaitsForTheDatabase) {
  ASSERT_TRUE(workspace::set_workspace(f_.state(), ws_.string()));
  postwren::workspace::testing::write_file(ws_ / "a.md", "# A");
  // Someone else's long hold of the database, as another listing's walk.
  std::optional<base::Poisonable<infra::db::DbConn>::Guard> database(*f_.state().db.lock());
  std::atomic<pid_t> listing_thread = 0;
  // A thread of its own is needed, since this call blocks until the database is released. The id
  // stays 0 until the thread runs.
  auto listed = std::async(std::launch::async, [&] {
    listing_thread = test_support::this_thread_id();
    return workspace::list_articles(f_.state());
  });
  // A sleeping thread is taken as the sign that the listing has reached the database lock; asking
  // for the settings earlier would prove nothing.
  const bool waiting =
      test_support::eventually([&] { return listing_thread != 0 && test_support::thread_sleeps(listing_thread); });
  auto settings_read = std::async(std::launch::async, [&] { return settings::get_settings(f_.state()).has_value(); });
  const bool answered = settings_read.wait_for(test_support::kHangGuard) == std::future_status::ready;
  // Nothing before this line may leave the test, so the outcomes are kept in flags and checked
  // afterwards. The future of the listing waits for its thread when destroyed, and it is destroyed
  // before the guard, which is declared earlier; an early return would therefore hang.
  database.reset();
  EXPECT_TRUE(waiting);
  EXPECT_TRUE(answered);
  EXPECT_TRUE(settings_read.get());
  auto articles = listed.get();
  ASSERT_TRUE(articles) << articles.error();
  ASSERT_EQ((*articles)->size(), 1u);
  EXPECT_EQ((*articles)->front().title, "A");
}

TEST_F(WorkspaceCommands, PublishHistoryIsCutAtTheHistoryLimit) {
  const std::string line = R"({"id":"r","startedAt":"2024-05-01T10:00:00Z","articleTitle":"T","platforms":[],)"
                           R"("results":[],"overallStatus":"success"})";
  fs::create_directories(f_.data_dir());
  std::ofstream(f_.data_dir() / "history.jsonl") << line << "\n" << line << "\n" << line << "\n";
  // The guard is a temporary that is gone at the end of the assignment. That matters because
  // list_history takes the same settings mutex.
  auto listed_with_limit = [&](std::uint64_t limit) {
    (*f_.state().config.lock())->history_limit = limit;
    return publish_history::list_history(f_.state())->size();
  };
  // A limit of 0 means no records, not no limit. With three stored, 2 cuts one off and 100 changes
  // nothing.
  EXPECT_EQ(listed_with_limit(0), 0u);
  EXPECT_EQ(listed_with_limit(2), 2u);
  EXPECT_EQ(listed_with_limit(100), 3u);
  // A folder where the file should be cannot be deleted as a file.
  fs::remove(f_.data_dir() / "history.jsonl");
  fs::create_directories(f_.data_dir() / "history.jsonl" / "x");
  EXPECT_EQ(error_of(publish_history::clear_history(f_.state())), "IO error: Is a directory");
}

// What the front end receives: each command's result written by the command table,
// byte for byte (key order and left-out keys included).
TEST_F(WorkspaceCommands, RepliesAsTheFrontEndReadsThem) {
  using postwren::workspace::testing::set_mtime;
  using postwren::workspace::testing::write_file;
  using Json = platform::shell::Value;
  const auto table = app::build_command_table();
  // Failures come back as text too, with "err " or "no command" in front, so a broken command
  // shows up as a mismatch against the expected reply.
  auto reply = [&](const std::string& command, const Json& args) {
    const app::CommandTable::Entry* entry = table->find(command);
    if (!entry) return "no command " + command;
    const platform::shell::Payload payload = args;
    app::CallArgs call(command, payload, f_.app(), nullptr);
    auto answer = entry->body(call);
    return answer ? *answer : "err " + answer.error();
  };

  write_file(ws_ / "full.md",
             "---\ntitle: Full\nsource_url: https://s.test/1\ncover: c.png\ntags: [x, y]\ncategory: cat\n"
             "summary: sum\n---\n\nbody");
  write_file(ws_ / "min.md", "# Min\ntext");
  // These times fix the expected replies: 1714557600 is 2024-05-01T10:00:00 UTC, and the other
  // file is 600 seconds older, 09:50. The listing puts the newer one first.
  set_mtime(ws_ / "full.md", 1714557600);
  set_mtime(ws_ / "min.md", 1714557000);
  write_file(f_.data_dir() / "history.jsonl",
             R"({"id":"r","startedAt":"2024-05-01T12:00:00+02:00","articleTitle":"T","platforms":["zhihu"],)"
             R"("results":[{"platform":"zhihu","success":true,"postId":"p1"}],"overallStatus":"success"})"
             "\n");
  {
    auto db = f_.state().db.lock();
    ASSERT_TRUE((*db)->connection().execute(
        "INSERT INTO article_history VALUES ('v1', 'full.md', 'old', '2024-01-01T00:00:00+00:00', NULL)"));
  }

  const std::string ws = ws_.string();
  // The id is the digest of the relative path, so renaming min.md to notes/moved.md gives the
  // article another id while its title and time stay.
  const std::string full_meta = R"({"id":")" + base::digest::md5_hex("full.md") +
                                R"(","fileName":"full.md","relativePath":"full.md","title":"Full",)"
                                R"("updatedAt":"2024-05-01T10:00:00+00:00","sourceUrl":"https://s.test/1",)"
                                R"("cover":"c.png","tags":["x","y"],"category":"cat","summary":"sum"})";
  const std::string min_meta = R"({"id":")" + base::digest::md5_hex("min.md") +
                               R"(","fileName":"min.md","relativePath":"min.md","title":"Min",)"
                               R"("updatedAt":"2024-05-01T09:50:00+00:00"})";
  const std::string moved_meta = R"({"id":")" + base::digest::md5_hex("notes/moved.md") +
                                 R"(","fileName":"moved.md","relativePath":"notes/moved.md","title":"Min",)"
                                 R"("updatedAt":"2024-05-01T09:50:00+00:00"})";
  const std::string full_text = postwren::test_support::read_file(ws_ / "full.md");
  // Size and digest are those of the whole file, front matter included, not of the body that
  // read_article returns.
  const std::string full_state = R"({"modified":"2024-05-01T10:00:00+00:00","size":)" +
                                 std::to_string(full_text.size()) + R"(,"sha256":")" +
                                 base::digest::sha256_hex(full_text) + R"("})";
  // The time is the right one and only size and digest differ, so the refusal to save shows that
  // equal times are not enough.
  const Json stale_state = {{"modified", "2024-05-01T10:00:00+00:00"}, {"size", 1}, {"sha256", "0"}};
  const std::string version =
      R"({"id":"v1","relative_path":"full.md","content":"old","created_at":"2024-01-01T00:00:00+00:00"})";
  struct Case {
    std::string command;
    Json args;
    std::string text;
  };
  // The cases build on each other and must keep their order: the first needs no workspace set, the
  // listing needs min.md before it is renamed, and the tree needs it after. Both saves are
  // refused, one for a stale state and one for giving none, so full.md and its expected state stay
  // valid throughout.
  const Case cases[] = {
      {"get_workspace", Json::object(), "null"},
      {"set_workspace", {{"path", ws}}, R"({"path":")" + ws + R"("})"},
      {"get_workspace", Json::object(), R"({"path":")" + ws + R"("})"},
      {"list_articles", Json::object(), "[" + full_meta + "," + min_meta + "]"},
      {"read_article", {{"relativePath", "full.md"}}, R"({"meta":)" + full_meta + R"(,"content":"body"})"},
      {"open_article",
       {{"relativePath", "full.md"}},
       R"({"article":{"meta":)" + full_meta + R"(,"content":"body"},"readFrom":)" + full_state + "}"},
      {"article_file_state", {{"relativePath", "full.md"}}, full_state},
      {"article_file_state", {{"relativePath", "none.md"}}, "null"},
      {"save_article",
       {{"relativePath", "full.md"}, {"content", "mine"}, {"readFrom", stale_state}},
       R"({"saved":false,"onDisk":)" + full_state + "}"},
      {"save_article",
       {{"relativePath", "full.md"}, {"content", "mine"}},
       R"({"saved":false,"onDisk":)" + full_state + "}"},
      {"create_new_article", {{"relativePath", "full.md"}, {"content", ""}}, "null"},
      {"rename_article", {{"fromRelativePath", "min.md"}, {"toRelativePath", "notes/moved"}}, moved_meta},
      {"list_workspace_tree", Json::object(),
       R"([{"name":"full.md","relativePath":"full.md","isDirectory":false},)"
       R"({"name":"notes","relativePath":"notes","isDirectory":true,"children":[)"
       R"({"name":"moved.md","relativePath":"notes/moved.md","isDirectory":false}]}])"},
      {"list_article_history", {{"relativePath", "full.md"}}, "[" + version + "]"},
      {"restore_article_history", {{"id", "v1"}}, version},
      {"list_history", Json::object(),
       R"([{"id":"r","startedAt":"2024-05-01T10:00:00Z","finishedAt":null,"articleTitle":"T",)"
       R"("articleFileName":null,"platforms":["zhihu"],"results":[{"platform":"zhihu","success":true,)"
       R"("postId":"p1","postUrl":null,"error":null,"message":null}],"overallStatus":"success"}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(reply(c.command, c.args), c.text) << c.command << " " << c.args.dump();

  // Replies whose texts hold the time of the call: the same as the record read back.
  write_file(f_.home() / "post.md", "# Post\n");
  const std::string imported = reply("import_file_to_workspace", {{"filePath", (f_.home() / "post.md").string()}});
  EXPECT_EQ(imported, reply("read_article", {{"relativePath", "post.md"}}));
  // Parts of the reply are compared as text after parsing, which works only because Json keeps the
  // keys in the order read.
  const Json created = Json::parse(reply("create_new_article", {{"relativePath", "new.md"}, {"content", "# New\n"}}));
  EXPECT_EQ(created["article"].dump(), reply("read_article", {{"relativePath", "new.md"}}));
  EXPECT_EQ(created["readFrom"].dump(), reply("article_file_state", {{"relativePath", "new.md"}}));
  // The state returned by the creation still matches the file, so this save goes through, unlike
  // the two above.
  const Json written = Json::parse(
      reply("save_article", {{"relativePath", "new.md"}, {"content", "# Newer\n"}, {"readFrom", created["readFrom"]}}));
  EXPECT_EQ(written["saved"], true);
  EXPECT_EQ(written["article"].dump(), reply("read_article", {{"relativePath", "new.md"}}));
  EXPECT_EQ(written["readFrom"].dump(), reply("article_file_state", {{"relativePath", "new.md"}}));
  // The id is made during the call, so it is taken from the reply and used to fetch the same
  // record again.
  const std::string saved = reply("save_article_history", {{"relativePath", "full.md"}, {"content", "new"}});
  EXPECT_EQ(saved, reply("restore_article_history", {{"id", Json::parse(saved).value("id", "")}}));
}

}  // namespace
}  // namespace postwren::commands
