// `postwren --headless` against what a careless user or a hostile local program may
// leave or send: settings its reader cannot take back, FIFOs and links where files
// belong, facility calls with wrong arguments, picks and exports of the wrong kind of
// path, very long request lines and ones too long to take. Each must be answered, and
// nothing may block, stop the next start or write where it should not.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "app/headless_channel.hpp"
#include "platform/shell/request_message.hpp"
#include "test_support/special_files.hpp"
#include "workspace/workspace_fixture.hpp"

namespace postwren {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using test_support::HeadlessProcess;
using workspace::testing::read_file;
using workspace::testing::write_file;

class HostileInput : public test_support::HeadlessChannelTest {
 protected:
  void SetUp() override {
    HeadlessChannelTest::SetUp();
    write_settings();
  }

  void start() {
    process_.emplace(env(), program_args(), kProgram);
    ASSERT_TRUE(process_->read_until("backend-ready")) << process_->stderr_text();
  }
  void stop() {
    process_->close_input();
    EXPECT_EQ(process_->wait_exit(), 0);
  }

  // The answer of one call: "ok {json}" or "err {text}".
  std::string answer(const std::string& cmd, const Json& args = Json::object()) {
    Json reply = call(*process_, ++id_, cmd, args);
    if (reply.contains("ok")) return "ok " + reply["ok"].dump();
    return "err " + reply.value("err", std::string("<no reply>"));
  }

  // The paths of the "export" events of the audit log, oldest first.
  std::vector<std::string> exported_paths() {
    std::vector<std::string> paths;
    const Json events = call(*process_, ++id_, "list_audit_events", {{"query", Json::object()}}).value("ok", Json());
    for (const Json& event : events) {
      if (event["action"] == "export") paths.insert(paths.begin(), event["resourceId"].get<std::string>());
    }
    return paths;
  }

  static mode_t kind_of(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
  }

  std::optional<HeadlessProcess> process_;
  int id_ = 0;
};

// A temperature beyond the float range was saved as null, and the next start failed
// to read it back.
TEST_F(HostileInput, ASettingItsFieldCannotHoldIsRefusedAndTheNextStartWorks) {
  start();
  Json view = call(*process_, ++id_, "get_settings")["ok"];
  ASSERT_TRUE(view.is_object());
  ASSERT_EQ(answer("set_settings", {{"settings", view}}), "ok null");
  const std::string before = read_file(data_dir() / "settings.json");
  view["ai"]["temperature"] = 1e300;
  EXPECT_EQ(answer("set_settings", {{"settings", view}}),
            "err invalid args `settings` for command `set_settings`: invalid value: floating point `1e+300`, "
            "expected f32");
  write_file(home.path() / "import.json", view.dump());
  EXPECT_EQ(answer("import_settings_from_file", {{"filePath", (home.path() / "import.json").string()}}),
            "err invalid value: floating point `1e+300`, expected f32 at line 1 column " +
                std::to_string(view.dump().find("1e+300") + 6));
  EXPECT_EQ(read_file(data_dir() / "settings.json"), before);
  stop();

  start();
  EXPECT_EQ(call(*process_, ++id_, "get_settings")["ok"]["ai"]["temperature"], 1.0);
  stop();
}

// A FIFO where a file is expected used to hold the reading thread for good: for the
// synchronous commands that was the main thread, and nothing was answered any more.
TEST_F(HostileInput, FifosWhereFilesBelongAreRefusedAtOnce) {
  const fs::path ws = home.path() / "ws";
  write_file(ws / "a.md", "# A");
  ASSERT_EQ(::mkfifo((ws / "pipe.md").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((data_dir() / "history.jsonl").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((data_dir() / "accounts.json").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((home.path() / "import.json").c_str(), 0644), 0);
  start();
  ASSERT_EQ(answer("set_workspace", {{"path", ws.string()}}), "ok " + Json({{"path", ws.string()}}).dump());
  Json listed = call(*process_, ++id_, "list_articles")["ok"];
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["relativePath"], "a.md");
  EXPECT_EQ(answer("read_article", {{"relativePath", "pipe.md"}}), "err IO error: not a regular file");
  EXPECT_EQ(answer("write_article", {{"relativePath", "pipe.md"}, {"content", "x"}}),
            "err IO error: not a regular file");
  EXPECT_EQ(answer("list_history"), "err IO error: not a regular file");
  EXPECT_EQ(answer("list_accounts"), "err IO error: not a regular file");
  EXPECT_EQ(answer("import_settings_from_file", {{"filePath", (home.path() / "import.json").string()}}),
            "err not a regular file");
  EXPECT_EQ(answer("get_workspace"), "ok " + Json({{"path", ws.string()}}).dump());
  stop();
  EXPECT_TRUE(S_ISFIFO(kind_of(ws / "pipe.md")));
}

TEST_F(HostileInput, AFifoInPlaceOfTheSettingsEndsStartUpWithAClearError) {
  fs::remove(data_dir() / "settings.json");
  ASSERT_EQ(::mkfifo((data_dir() / "settings.json").c_str(), 0600), 0);
  HeadlessProcess p(env(), program_args(), kProgram);
  auto exit_code = p.wait_exit();
  ASSERT_TRUE(exit_code) << "start-up hangs on the FIFO";
  EXPECT_NE(*exit_code, 0);
  EXPECT_NE(p.stderr_text().find("Failed to setup app: IO error: not a regular file"), std::string::npos)
      << p.stderr_text();
}

// A link in a log file's place sent every record into the file it points to; a FIFO
// there held start-up.
TEST_F(HostileInput, LogFilesAreNeverWrittenThroughALinkNorIntoAFifo) {
  const fs::path logs = data_dir() / "logs";
  const fs::path victim = home.path() / "victim";
  write_file(victim, "untouched\n");
  fs::create_directories(logs);
  fs::create_symlink(victim, logs / "PostWren.log");
  ASSERT_EQ(::mkfifo((logs / "postwren.log").c_str(), 0644), 0);
  start();
  EXPECT_EQ(answer("plugin:log|log", {{"level", 3}, {"message", "a record"}}), "ok null");
  stop();
  EXPECT_EQ(read_file(victim), "untouched\n");
  for (const char* name : {"PostWren.log", "postwren.log"}) {
    SCOPED_TRACE(name);
    const mode_t mode = kind_of(logs / name);
    EXPECT_TRUE(S_ISREG(mode));
    EXPECT_EQ(mode & 0777, 0600u);
    EXPECT_NE(read_file(logs / name).find("[webview][INFO] a record\n"), std::string::npos);
  }
}

// `plugin:process|exit` with {"code": null} threw a JSON type error that nothing
// caught: the process aborted without a reply. The page has no grant for it any more
// (whatever its arguments, the access checker answers); the facilities it may call
// read their arguments like commands.
TEST_F(HostileInput, FacilityCallsReadTheirArgumentsLikeCommands) {
  start();
  for (const Json& code : {Json(nullptr), Json("1"), Json(1.5)}) {
    EXPECT_EQ(answer("plugin:process|exit", {{"code", code}}), "err Command plugin:process|exit not allowed by ACL");
  }
  const std::pair<std::string, Json> calls[] = {
      {"plugin:log|log", {{"message", 5}}},
      {"plugin:log|log", {{"message", "m"}, {"level", "warn"}}},
      {"plugin:log|log", {{"message", "m"}, {"level", 9}}},
      {"plugin:clipboard-manager|write_text", {{"text", nullptr}}},
      {"plugin:opener|open_url", Json::array({"https://example.com"})},
      {"plugin:dialog|queue_folder_answer", {{"url", 1}}},
  };
  const std::string answers[] = {
      "err invalid args `message` for command `log`: invalid type: integer `5`, expected a string",
      "err invalid args `level` for command `log`: invalid type: string \"warn\", expected i32",
      "err invalid args `level` for command `log`: expected a level from 1 to 5",
      "err invalid args `text` for command `write_text`: invalid type: null, expected a string",
      "err invalid args `url` for command `open_url`: command open_url missing required key url",
      "err invalid args `url` for command `queue_folder_answer`: invalid type: integer `1`, expected a string",
  };
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    EXPECT_EQ(answer(calls[i].first, calls[i].second), answers[i]) << calls[i].first << " " << calls[i].second;
  }
  stop();
}

// A pick the user could never have made by hand was stored as the workspace.
TEST_F(HostileInput, FolderPicksAreCheckedLikeTypedFolders) {
  const fs::path file = home.path() / "plain.txt";
  write_file(file, "");
  const fs::path missing = home.path() / "missing";
  start();
  const std::pair<Json, std::string> picks[] = {
      {{{"path", missing.string()}}, "err Path resolution failed: not a directory: " + missing.string()},
      {{{"path", file.string()}}, "err Path resolution failed: not a directory: " + file.string()},
      {{{"url", "file://" + file.string()}}, "err Path resolution failed: not a directory: " + file.string()},
      {{{"path", "data"}}, "err invalid path: the path is not absolute: data"},
      {{{"url", "file:///%2e%2e/%2e%2e/"}}, "err invalid path: the path has a . or .. segment: /../../"},
      {{{"path", (home.path() / "data" / "..").string()}},
       "err invalid path: the path has a . or .. segment: " + (home.path() / "data" / "..").string()},
  };
  for (const auto& [pick, expected] : picks) {
    ASSERT_EQ(answer("plugin:dialog|queue_folder_answer", pick), "ok null");
    EXPECT_EQ(answer("select_workspace"), expected) << pick;
  }
  EXPECT_EQ(answer("get_workspace"), "ok null");
  EXPECT_TRUE(Json::parse(read_file(data_dir() / "settings.json")).value("workspace_dir", Json()).is_null());
  ASSERT_EQ(answer("plugin:dialog|queue_folder_answer", {{"path", home.path().string()}}), "ok null");
  EXPECT_EQ(answer("select_workspace"), "ok " + Json({{"path", home.path().string()}}).dump());
  stop();
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// Exporting to "/" made and removed a temporary file in the root folder; a folder
// as the target got a temporary file inside it. Every export says what the system
// says of a folder, and leaves its audit event as any export does.
TEST_F(HostileInput, ExportTargetsThatAreNoFilesAreRefusedBeforeAnythingIsWritten) {
  const fs::path folder = home.path() / "out";
  fs::create_directories(folder);
  const auto root_before = names_in("/");
  start();
  std::vector<std::string> recorded;
  for (const std::string& target :
       {std::string("/"), folder.string(), folder.string() + "/", (folder / "new" / "..").string()}) {
    EXPECT_EQ(answer("export_text_to_file", {{"filePath", target}, {"content", "x"}}), "err Is a directory") << target;
    EXPECT_EQ(answer("export_base64_to_file", {{"filePath", target}, {"base64", "eA=="}}), "err Is a directory")
        << target;
    EXPECT_EQ(answer("export_settings_to_file", {{"filePath", target}}), "err Is a directory") << target;
    recorded.insert(recorded.end(), 2, target);
  }
  EXPECT_EQ(exported_paths(), recorded);
  stop();
  EXPECT_EQ(names_in("/"), root_before);
  EXPECT_TRUE(fs::is_empty(folder));
}

// A character device, a FIFO or a socket at the target was replaced by a regular file
// ("ok", the node gone); as root a target of /dev/null would have replaced the system's.
TEST_F(HostileInput, ExportTargetsThatAreNoRegularFilesAreLeftAsTheyAre) {
  const fs::path folder = home.path() / "special";
  fs::create_directories(folder);
  auto special = test_support::make_special_files(folder);
  ASSERT_GE(special.size(), 2u) << "a FIFO and a socket at least";
  const fs::path link = folder / "link-to-fifo";
  fs::create_symlink(special[0].path, link);
  special.push_back({"link to a FIFO", link, S_IFLNK});
  start();
  std::vector<std::string> recorded;
  for (const auto& node : special) {
    SCOPED_TRACE(node.kind);
    const std::string expected = "err export target is not a regular file: " + node.path.string();
    EXPECT_EQ(answer("export_text_to_file", {{"filePath", node.path.string()}, {"content", "x"}}), expected);
    EXPECT_EQ(answer("export_base64_to_file", {{"filePath", node.path.string()}, {"base64", "eA=="}}), expected);
    EXPECT_EQ(answer("export_settings_to_file", {{"filePath", node.path.string()}}), expected);
    EXPECT_TRUE(test_support::is_node_of_type(node.path, node.type));
    recorded.insert(recorded.end(), 2, node.path.string());
  }
  // Refused after its audit event, as every export that got past its folder.
  EXPECT_EQ(exported_paths(), recorded);
  stop();
  EXPECT_TRUE(test_support::is_node_of_type(special[0].path, S_IFIFO));
  EXPECT_EQ(names_in(folder).size(), special.size());
}

// The splitter used to search the whole buffer again after every read: one long line
// cost time quadratic in its length (bench/channel_bench measures it). Here a line
// of several megabytes, arriving in many reads, is answered whole.
TEST_F(HostileInput, AVeryLongRequestLineIsAnsweredWhole) {
  start();
  const std::string text(2'000'000, 'w');
  EXPECT_EQ(answer("plugin:clipboard-manager|write_text", {{"text", text}}), "ok null");
  EXPECT_EQ(answer("plugin:clipboard-manager|read_text"), "ok \"" + text + "\"");
  stop();
}

// A 100 MB request line was read whole and parsed before its size was looked at: 15 s
// and a gigabyte of memory for one line. It is now refused as soon as it is longer
// than a message may have, before the rest of it is even sent; the rest is dropped,
// and the next line is answered as usual.
TEST_F(HostileInput, ALineLongerThanAMessageMayHaveIsRefusedAtOnce) {
  start();
  constexpr std::size_t kLine = 100'000'000;
  const std::string head = R"({"id":1000,"cmd":"keep_recovery_copy","args":{"relativePath":"a.md","body":")";
  const std::string tail = R"("}})";
  const std::string piece(1 << 20, 'w');
  std::size_t sent = head.size();
  process_->send(head);
  for (; sent <= platform::shell::kMaxRequestMessageBytes; sent += piece.size()) process_->send(piece);
  EXPECT_EQ(process_->read_until(R"("id":1000,)"),
            R"({"id":1000,"err":"invalid request: a message may have at most 84934656 bytes"})");
  for (; sent + piece.size() < kLine - tail.size(); sent += piece.size()) process_->send(piece);
  process_->send(tail + "\n");
  EXPECT_EQ(answer("plugin:clipboard-manager|read_text"), "ok \"\"");
  stop();
}

}  // namespace
}  // namespace postwren
