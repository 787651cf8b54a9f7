// Start-up and the command channel of `postwren --headless`, run as a child process
// with its own home, data and temporary folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/headless_channel.hpp"
#include "base/base64.hpp"
#include "platform/shell/single_instance.hpp"
#include "raw_client.hpp"
#include "test_support/files.hpp"
#include "test_support/unix_listener.hpp"

namespace postwren {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

class StartupTest : public test_support::HeadlessChannelTest {
 protected:
  // The environment of a start on the desktop road: a display that is not there (a
  // start that gets that far ends with code 2) and a runtime folder of the test's.
  std::map<std::string, std::string> desktop_env() const {
    auto desktop = env();
    desktop["DISPLAY"] = ":65000";
    desktop["WAYLAND_DISPLAY"] = "\x01unset";
    desktop["XDG_RUNTIME_DIR"] = (home.path() / "run").string();
    return desktop;
  }
  inline static const std::vector<std::string> kDesktopArgs = {"--bridge-default-port", "0"};
};

TEST_F(StartupTest, StartsUpAndAnnouncesTheBackend) {
  write_settings();
  std::ofstream(home.path() / "tmp" / "postwren-0.9.0-updater.tmp") << "old";
  test_support::HeadlessProcess p(env(), program_args(), kProgram);
  EXPECT_EQ(p.read_until("backend-ready"), R"({"event":"backend-ready","payload":null})");

  EXPECT_TRUE(fs::exists(data_dir() / "workspace-index.db"));
  EXPECT_TRUE(fs::is_directory(data_dir() / "plugins"));
  EXPECT_FALSE(fs::exists(home.path() / "tmp" / "postwren-0.9.0-updater.tmp"));

  // Unknown names are answered by the shell, with the name as sent.
  EXPECT_EQ(call(p, 1, "Get_settings"), (Json{{"id", 1}, {"err", "Command Get_settings not found"}}));
  p.close_input();
  EXPECT_EQ(p.wait_exit(), 0);

  std::ifstream log(data_dir() / "logs" / "postwren.log");
  std::string text((std::istreambuf_iterator<char>(log)), {});
  for (auto line : {"[postwren_lib][INFO] lib setup: initializing workspace index db\n",
                    "[postwren_lib][INFO] lib setup: workspace index db opened\n",
                    "[postwren_lib][INFO] lib setup: initializing plugin registry\n",
                    "[postwren_lib][INFO] lib setup: plugin registry initialized\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  EXPECT_NE(text.find("updater clean: removed "), std::string::npos);
}

// The channel is the main window's page: it may take part in closing its window, and
// its end closes the window without asking anybody.
TEST_F(StartupTest, TheChannelAnswersCloseRequestsAndItsEndClosesWithoutAsking) {
  write_settings();
  test_support::HeadlessProcess p(env(), program_args(), kProgram);
  ASSERT_TRUE(p.read_until("backend-ready"));
  EXPECT_EQ(call(p, 1, "guard_window_close", {{"guarded", true}}), (Json{{"id", 1}, {"ok", nullptr}}));
  EXPECT_EQ(call(p, 2, "answer_close_request", {{"requestId", 9}, {"answer", "proceed"}}),
            (Json{{"id", 2}, {"err", "close request 9 is not waiting for this window"}}));
  const auto refused = call(p, 3, "answer_close_request", {{"requestId", 9}, {"answer", "later"}});
  EXPECT_TRUE(refused["err"].get<std::string>().starts_with("invalid args `answer` for command `answer_close_request`"))
      << refused;

  EXPECT_EQ(call(p, 4, "plugin:window|close", {{"label", "main"}}), (Json{{"id", 4}, {"ok", nullptr}}));
  const auto asked = p.read_until("window:close-requested");
  ASSERT_TRUE(asked);
  const auto request = Json::parse(*asked)["payload"];
  EXPECT_EQ(request["reason"], "close");
  EXPECT_EQ(call(p, 5, "answer_close_request", {{"requestId", request["requestId"]}, {"answer", "cancel"}}),
            (Json{{"id", 5}, {"ok", nullptr}}));
  EXPECT_EQ(call(p, 6, "get_workspace"), (Json{{"id", 6}, {"ok", nullptr}}));

  p.close_input();
  while (auto line = p.read_line()) EXPECT_EQ(line->find("window:close-requested"), std::string::npos) << *line;
  EXPECT_EQ(p.wait_exit(), 0);
}

TEST_F(StartupTest, MalformedRequestsGetAnErrorLine) {
  write_settings();
  test_support::HeadlessProcess p(env(), program_args(), kProgram);
  ASSERT_TRUE(p.read_until("backend-ready"));
  p.send_line("not json");
  EXPECT_EQ(next_reply(p), R"({"id":null,"err":"invalid request: expected value at line 1 column 2"})");
  // A request that cannot be read still gets its reply under its own id.
  p.send_line(R"({"id": 900, "cmd": "get_settings", "args": {"x": 1e999}})");
  EXPECT_EQ(next_reply(p), R"({"id":900,"err":"invalid request: number out of range at line 1 column 54"})");
  p.send_line(R"({"id": "b", "cmd": "get_settings", "args": })");
  EXPECT_EQ(next_reply(p), R"({"id":"b","err":"invalid request: expected value at line 1 column 44"})");
  p.send_line(R"({"id":"a"})");
  EXPECT_EQ(next_reply(p), R"({"id":"a","err":"invalid request: missing string member `cmd`"})");
  p.send_line(R"({"id":2,"cmd":"x","bytes":"**"})");
  EXPECT_EQ(next_reply(p), R"({"id":2,"err":"invalid request: `bytes`: Invalid symbol 42, offset 0."})");
  p.send_line("");  // blank lines are skipped
  p.send_line(R"({"id":3,"cmd":"x","bytes":")" + base::base64::encode("raw") + R"("})");
  EXPECT_EQ(next_reply(p), R"({"id":3,"err":"Command x not found"})");
  p.close_input();
  EXPECT_EQ(p.wait_exit(), 0);
}

TEST_F(StartupTest, RepliesCarryTheIdAsTheRequestWroteIt) {
  write_settings();
  test_support::HeadlessProcess p(env(), program_args(), kProgram);
  ASSERT_TRUE(p.read_until("backend-ready"));
  for (std::string id : {"123456789012345678901234567890", "-0", "1.50", "1E2", R"("\u0041")", R"({"n": [1, 2]})"}) {
    p.send_line(R"({"id": )" + id + R"(, "cmd": "x"})");
    EXPECT_EQ(next_reply(p), R"({"id":)" + id + R"(,"err":"Command x not found"})");
    p.send_line(R"({"id": )" + id + R"(})");
    EXPECT_EQ(next_reply(p), R"({"id":)" + id + R"(,"err":"invalid request: missing string member `cmd`"})");
  }
  p.close_input();
  EXPECT_EQ(p.wait_exit(), 0);
}

TEST_F(StartupTest, FrontEndLogRecordsGoToStandardErrorAndBothLogFiles) {
  write_settings();
  test_support::HeadlessProcess p(env(), program_args(), kProgram);
  ASSERT_TRUE(p.read_until("backend-ready"));
  EXPECT_EQ(call(p, 1, "plugin:log|log", {{"level", 4}, {"message", "from the page"}}),
            (Json{{"id", 1}, {"ok", nullptr}}));
  p.close_input();
  EXPECT_EQ(p.wait_exit(), 0);
  EXPECT_NE(p.stderr_text().find("[webview][WARN] from the page"), std::string::npos);
  for (auto name : {"PostWren.log", "postwren.log"}) {
    std::ifstream f(data_dir() / "logs" / name);
    std::string text((std::istreambuf_iterator<char>(f)), {});
    EXPECT_NE(text.find("[webview][WARN] from the page\n"), std::string::npos) << name;
  }
}

TEST_F(StartupTest, ABrokenSettingsFileStopsStartUpBeforeTheDatabase) {
  fs::create_directories(data_dir());
  std::ofstream(data_dir() / "settings.json") << "{\"language\": ";
  test_support::HeadlessProcess p(env(), program_args(), kProgram);
  auto exit_code = p.wait_exit();
  ASSERT_TRUE(exit_code);
  EXPECT_NE(*exit_code, 0);
  EXPECT_NE(p.stderr_text().find("Failed to setup app: JSON error: EOF while parsing a value at line 1 column 13"),
            std::string::npos)
      << p.stderr_text();
  EXPECT_FALSE(fs::exists(data_dir() / "workspace-index.db"));
  EXPECT_FALSE(fs::exists(data_dir() / "plugins"));
}

TEST_F(StartupTest, ATakenBridgePortIsLoggedAndStartUpCompletes) {
  const test_peers::BusyPort taken;
  ASSERT_NE(taken.port(), 0);
  write_settings(taken.port());

  test_support::HeadlessProcess p(env(), program_args(), kProgram);
  EXPECT_EQ(p.read_until("backend-ready"), R"({"event":"backend-ready","payload":null})");
  // The listener is started in the background after "backend-ready".
  EXPECT_TRUE(p.wait_for_stderr("failed to start extension bridge: ")) << p.stderr_text();
  // The program goes on serving commands, and the status names the listen error.
  auto status = call(p, 1, "bridge_status");
  EXPECT_EQ(status["ok"]["port"], taken.port());
  EXPECT_TRUE(status["ok"]["listenError"].is_string()) << status.dump();
  EXPECT_EQ(status["ok"]["connected"], false);
  p.close_input();
  EXPECT_EQ(p.wait_exit(), 0);
}

TEST_F(StartupTest, SettingsAccountsAndAuditThroughTheChannel) {
  write_settings();
  test_support::HeadlessProcess p(env(), program_args(), kProgram);
  ASSERT_TRUE(p.read_until("backend-ready"));

  auto settings = call(p, 1, "get_settings");
  ASSERT_TRUE(settings.contains("ok")) << settings.dump();
  EXPECT_EQ(settings["ok"]["language"], "en");
  EXPECT_EQ(settings["ok"]["workspaceDir"], nullptr);
  EXPECT_EQ(settings["ok"]["historyLimit"], 100);

  Json changed = settings["ok"];
  changed["historyLimit"] = 7;
  EXPECT_EQ(call(p, 2, "set_settings", {{"settings", changed}}), (Json{{"id", 2}, {"ok", nullptr}}));
  std::ifstream file(data_dir() / "settings.json");
  auto stored = Json::parse(file);
  EXPECT_EQ(stored["history_limit"], 7);

  auto events = call(p, 3, "list_audit_events", {{"query", Json::object()}});
  ASSERT_EQ(events["ok"].size(), 1u) << events.dump();
  EXPECT_EQ(events["ok"][0]["action"], "update");
  EXPECT_EQ(events["ok"][0]["resourceType"], "settings");
  EXPECT_EQ(call(p, 4, "count_audit_events"), (Json{{"id", 4}, {"ok", 1}}));

  Json account = {
      {"id", "blog"},     {"name", "My blog"},    {"type", "wordpress"}, {"endpoint", "https://blog.test/xmlrpc.php"},
      {"username", "me"}, {"password", "s3cret"}, {"blogId", nullptr},   {"enabled", true}};
  EXPECT_EQ(call(p, 5, "save_account", {{"account", account}}), (Json{{"id", 5}, {"ok", nullptr}}));
  auto listed = call(p, 6, "list_accounts");
  ASSERT_EQ(listed["ok"].size(), 1u);
  EXPECT_EQ(listed["ok"][0], account);
  // The password is not kept in the clear on disk.
  std::ifstream accounts(data_dir() / "accounts.json");
  std::string accounts_text((std::istreambuf_iterator<char>(accounts)), {});
  EXPECT_EQ(accounts_text.find("s3cret"), std::string::npos);
  EXPECT_EQ(call(p, 7, "delete_account", {{"id", "blog"}}), (Json{{"id", 7}, {"ok", nullptr}}));
  EXPECT_EQ(call(p, 8, "list_accounts"), (Json{{"id", 8}, {"ok", Json::array()}}));
  EXPECT_EQ(call(p, 9, "count_audit_events"), (Json{{"id", 9}, {"ok", 3}}));

  p.close_input();
  EXPECT_EQ(p.wait_exit(), 0);
}

// Changes sent one after another without waiting for their answers ran side by side
// and took the settings lock in any order: the last change sent was often not the one
// that stayed.
TEST_F(StartupTest, SettingsChangesSentWithoutWaitingApplyInTheOrderSent) {
  write_settings();
  test_support::HeadlessProcess p(env(), program_args(), kProgram);
  ASSERT_TRUE(p.read_until("backend-ready"));
  Json view = call(p, 1, "get_settings")["ok"];
  ASSERT_TRUE(view.is_object());
  constexpr int kChanges = 100;
  for (int i = 1; i <= kChanges; ++i) {
    view["historyLimit"] = 1000 + i;
    p.send_line(Json{{"id", 1 + i}, {"cmd", "set_settings"}, {"args", {{"settings", view}}}}.dump());
  }
  for (int i = 1; i <= kChanges; ++i) {
    auto line = next_reply(p);
    ASSERT_TRUE(line) << p.stderr_text();
    EXPECT_EQ(Json::parse(*line)["ok"], nullptr) << *line;
  }
  EXPECT_EQ(call(p, kChanges + 2, "get_settings")["ok"]["historyLimit"], 1000 + kChanges);
  EXPECT_EQ(Json::parse(std::ifstream(data_dir() / "settings.json"))["history_limit"], 1000 + kChanges);
  p.close_input();
  EXPECT_EQ(p.wait_exit(), 0);
}

// The other commands that rewrite the settings (a patch of the login checks, a folder
// typed in or picked as the workspace) ran at once, or beside the set_settings calls
// still waiting, which then wrote their whole record back over them: the change
// acknowledged last was lost, in memory and in the file.
TEST_F(StartupTest, EveryChangeToTheSettingsAppliesInTheOrderSent) {
  write_settings();
  const fs::path typed = home.path() / "typed";
  const fs::path picked = home.path() / "picked";
  fs::create_directories(typed);
  fs::create_directories(picked);
  test_support::HeadlessProcess p(env(), program_args(), kProgram);
  ASSERT_TRUE(p.read_until("backend-ready"));
  struct Case {
    std::string cmd;
    Json args;
    std::string view_key;  // what the change sets, in the view and in the file
    std::string file_key;
    Json value;
  };
  const Case cases[] = {
      {"patch_platform_auth_settings",
       {{"patch", {{"platformAuthCheckInterval", "6h"}}}},
       "platformAuthCheckInterval",
       "platform_auth_check_interval",
       "6h"},
      {"set_workspace", {{"path", typed.string()}}, "workspaceDir", "workspace_dir", typed.string()},
      {"select_workspace", Json::object(), "workspaceDir", "workspace_dir", picked.string()},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    if (c.cmd == "select_workspace") {
      ASSERT_EQ(call(p, ++id, "plugin:dialog|queue_folder_answer", {{"path", picked.string()}})["ok"], nullptr);
    }
    const Json view = call(p, ++id, "get_settings")["ok"];
    ASSERT_TRUE(view.is_object());
    ASSERT_NE(view[c.view_key], c.value);
    constexpr int kQueued = 20;
    for (int i = 0; i < kQueued; ++i) {
      p.send_line(Json{{"id", ++id}, {"cmd", "set_settings"}, {"args", {{"settings", view}}}}.dump());
    }
    p.send_line(Json{{"id", ++id}, {"cmd", c.cmd}, {"args", c.args}}.dump());
    for (int i = 0; i <= kQueued; ++i) {
      auto line = next_reply(p);
      ASSERT_TRUE(line) << p.stderr_text();
      EXPECT_TRUE(Json::parse(*line).contains("ok")) << *line;
    }
    EXPECT_EQ(call(p, ++id, "get_settings")["ok"][c.view_key], c.value);
    EXPECT_EQ(Json::parse(std::ifstream(data_dir() / "settings.json"))[c.file_key], c.value);
  }
  p.close_input();
  EXPECT_EQ(p.wait_exit(), 0);
}

// The export takes a path relative to the program's working folder, as the import
// does; a folder fails with the system's message.
TEST_F(StartupTest, SettingsExportTakesPathsRelativeToTheWorkingFolder) {
  write_settings();
  const fs::path working = home.path() / "working";
  fs::create_directories(working / "folder");
  test_support::HeadlessProcess p(env(), program_args(), kProgram, working);
  ASSERT_TRUE(p.read_until("backend-ready"));
  const Json view = call(p, 1, "get_settings")["ok"];
  EXPECT_EQ(call(p, 2, "export_settings_to_file", {{"filePath", "rel-export.json"}}),
            (Json{{"id", 2}, {"ok", nullptr}}));
  EXPECT_EQ(Json::parse(std::ifstream(working / "rel-export.json")), view);
  EXPECT_EQ(call(p, 3, "import_settings_from_file", {{"filePath", "rel-export.json"}})["ok"], view);
  int id = 3;
  for (const std::string& folder : std::vector<std::string>{"folder", "folder/", ".", (working / "folder").string()}) {
    ++id;
    EXPECT_EQ(call(p, id, "export_settings_to_file", {{"filePath", folder}}),
              (Json{{"id", id}, {"err", "Is a directory"}}))
        << folder;
  }
  EXPECT_EQ(fs::directory_iterator(working / "folder"), fs::directory_iterator());
  p.close_input();
  EXPECT_EQ(p.wait_exit(), 0);
}

// The text and Base64 exports refused a relative path ("export path is not absolute")
// and had a text of their own for a folder; they take the path as the system does, as
// the settings export, and the audit log keeps the path as it was sent.
TEST_F(StartupTest, FileExportsTakePathsRelativeToTheWorkingFolder) {
  write_settings();
  const fs::path working = home.path() / "working";
  fs::create_directories(working / "folder");
  test_support::HeadlessProcess p(env(), program_args(), kProgram, working);
  ASSERT_TRUE(p.read_until("backend-ready"));
  EXPECT_EQ(call(p, 1, "export_text_to_file", {{"filePath", "notes/out.txt"}, {"content", "text"}}),
            (Json{{"id", 1}, {"ok", nullptr}}));
  EXPECT_EQ(call(p, 2, "export_base64_to_file", {{"filePath", "out.bin"}, {"base64", "AAEC/w=="}}),
            (Json{{"id", 2}, {"ok", nullptr}}));
  EXPECT_EQ(test_support::read_file(working / "notes" / "out.txt"), "text");
  EXPECT_EQ(test_support::read_file(working / "out.bin"), std::string("\x00\x01\x02\xFF", 4));
  int id = 2;
  std::vector<std::string> recorded = {"export notes/out.txt", "export out.bin"};
  for (const std::string& folder : std::vector<std::string>{"folder", "folder/", ".", (working / "folder").string()}) {
    for (const auto& [cmd, args] : std::vector<std::pair<std::string, Json>>{
             {"export_text_to_file", {{"filePath", folder}, {"content", "x"}}},
             {"export_base64_to_file", {{"filePath", folder}, {"base64", "eA=="}}}}) {
      ++id;
      EXPECT_EQ(call(p, id, cmd, args), (Json{{"id", id}, {"err", "Is a directory"}})) << cmd << " " << folder;
      recorded.push_back("export " + folder);
    }
  }
  EXPECT_EQ(fs::directory_iterator(working / "folder"), fs::directory_iterator());
  const Json events = call(p, ++id, "list_audit_events", {{"query", Json::object()}})["ok"];
  std::vector<std::string> exported;
  for (const auto& event : events) {
    exported.insert(exported.begin(),
                    event["action"].get<std::string>() + " " + event["resourceId"].get<std::string>());
  }
  EXPECT_EQ(exported, recorded);
  p.close_input();
  EXPECT_EQ(p.wait_exit(), 0);
}

TEST_F(StartupTest, ArgumentErrorsOfTheCommandHandler) {
  write_settings();
  test_support::HeadlessProcess p(env(), program_args(), kProgram);
  ASSERT_TRUE(p.read_until("backend-ready"));
  struct Case {
    std::string cmd;
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {"delete_account", Json::object(),
       "invalid args `id` for command `delete_account`: command delete_account missing required key id"},
      {"delete_account",
       {{"id", nullptr}},
       "invalid args `id` for command `delete_account`: invalid type: null, expected a string"},
      {"export_settings_to_file",
       {{"filePath", 3}},
       "invalid args `filePath` for command `export_settings_to_file`: invalid type: integer `3`, expected a string"},
      {"list_audit_events",
       {{"query", {{"limit", -1}}}},
       "invalid args `query` for command `list_audit_events`: invalid value: integer `-1`, expected u64"},
  };
  int id = 1;
  for (const auto& c : cases) {
    auto reply = call(p, id, c.cmd, c.args);
    EXPECT_EQ(reply, (Json{{"id", id}, {"err", c.error}})) << c.cmd;
    ++id;
  }
  p.send_line(Json{{"id", 50}, {"cmd", "delete_account"}, {"bytes", base::base64::encode("raw")}}.dump());
  EXPECT_EQ(p.read_until("\"id\":50"),
            Json({{"id", 50},
                  {"err",
                   "invalid args `id` for command `delete_account`: command delete_account expected a value for "
                   "key id but the IPC call used a bytes payload"}})
                .dump());
  p.close_input();
  EXPECT_EQ(p.wait_exit(), 0);
}

// The toolkit lives in the desktop module, which a headless start never loads, and
// libcurl is opened only for the first request: none of these libraries is mapped into a
// program that has not sent one.
TEST_F(StartupTest, TheHeadlessRoadMapsNoToolkitOrHttpLibrary) {
  write_settings();
  test_support::HeadlessProcess p(env(), program_args(), kProgram);
  ASSERT_TRUE(p.read_until("backend-ready")) << p.stderr_text();
  std::ifstream maps("/proc/" + std::to_string(p.pid()) + "/maps");
  std::string text((std::istreambuf_iterator<char>(maps)), {});
  ASSERT_NE(text.find("/libc.so"), std::string::npos) << text;
  for (auto library : {"/libgtk-3.so", "/libgdk-3.so", "/libwebkit2gtk-", "/libjavascriptcoregtk-",
                       "/libayatana-appindicator3.so", "/libLLVM", "postwren-gtk.so", "/libcurl.so"}) {
    EXPECT_EQ(text.find(library), std::string::npos) << library;
  }
  p.close_input();
  EXPECT_EQ(p.wait_exit(), 0);
}

// The program looks for its desktop module beside itself: each program of the build
// tree loads it (every symbol it needs resolved) and gets as far as the display; a copy of
// the program alone still starts headless, and on the desktop road says what it misses.
TEST_F(StartupTest, TheDesktopModuleIsLoadedFromBesideTheProgram) {
  write_settings();
  for (const char* program : {kProgram, POSTWREN_BINARY_PATH}) {
    test_support::HeadlessProcess built(desktop_env(), kDesktopArgs, program);
    EXPECT_EQ(built.wait_exit(), 2) << program;
    EXPECT_NE(built.stderr_text().find("postwren: cannot open the display"), std::string::npos) << program << "\n"
                                                                                                << built.stderr_text();
  }

  test_support::TempDir folder;
  const fs::path copy = folder.path() / "postwren";
  fs::copy_file(kProgram, copy);
  fs::permissions(copy, fs::perms::owner_all);

  test_support::HeadlessProcess headless(env(), program_args(), copy.string());
  EXPECT_TRUE(headless.read_until("backend-ready")) << headless.stderr_text();
  headless.close_input();
  EXPECT_EQ(headless.wait_exit(), 0);

  test_support::HeadlessProcess alone(desktop_env(), kDesktopArgs, copy.string());
  EXPECT_EQ(alone.wait_exit(), 2);
  const std::string said = alone.stderr_text();
  EXPECT_NE(said.find("postwren: cannot load the desktop backend: " + (folder.path() / "postwren-gtk.so").string()),
            std::string::npos)
      << said;
}

// A program of the session that listens but does not take a later start's hand-over
// (stopped with SIGSTOP, hung, its backlog full) used to be taken for one that did: the
// later start ended with code 0 having handed over nothing, or waited in connect for as
// long as the backlog stayed full. It now says so and ends with code 3 within seconds,
// and never runs beside the other program.
TEST_F(StartupTest, ALaterStartThatIsNotAnsweredSaysSoAndEnds) {
  write_settings();
  const fs::path socket = home.path() / "run" / "example.postwren.postwren" / "instance.sock";
  for (const bool backlog_full : {false, true}) {
    SCOPED_TRACE(backlog_full ? "its backlog full" : "its backlog with room");
    fs::remove(socket);
    const auto listening = test_support::listen_without_accepting(socket, backlog_full ? 0 : 4);
    ASSERT_TRUE(listening);
    const auto waiting = backlog_full ? test_support::fill_backlog(socket) : std::vector<base::fs::UniqueFd>{};
    test_support::HeadlessProcess later(desktop_env(), kDesktopArgs, kProgram);
    EXPECT_EQ(later.wait_exit(), 3);
    EXPECT_NE(later.stderr_text().find("postwren: already running, but the running program did not take over: "
                                       "the program listening at " +
                                       socket.string() + " did not answer within 2000 ms"),
              std::string::npos)
        << later.stderr_text();
  }
}

// A runtime folder whose socket path is longer than a socket address holds: the
// running program's socket could not be reached, and a later start ran as a second
// program beside it. The later start now hands over, and ends with code 0.
TEST_F(StartupTest, ALaterStartHandsOverThroughASocketPathTooLongForAnAddress) {
  write_settings();
  auto desktop = desktop_env();
  const fs::path runtime = home.path() / std::string(110, 'r');
  desktop["XDG_RUNTIME_DIR"] = runtime.string();
  std::vector<std::vector<std::string>> handed;
  std::mutex handed_mutex;
  const auto take = [&](std::vector<std::string> urls) {
    std::lock_guard lock(handed_mutex);
    handed.push_back(std::move(urls));
  };
  auto running =
      platform::shell::HandoverListener::listen(runtime / "example.postwren.postwren" / "instance.sock", take);
  ASSERT_TRUE(running) << running.error();
  test_support::HeadlessProcess later(desktop, kDesktopArgs, kProgram);
  EXPECT_EQ(later.wait_exit(), 0) << later.stderr_text();
  running->reset();
  EXPECT_EQ(handed, std::vector<std::vector<std::string>>{{}});  // a plain start hands over no link
}

}  // namespace
}  // namespace postwren
