// Finding and starting the everyday browser, with fake browser programs in temporary
// folders; no real browser is ever looked up or started.
#include "platform/browser.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "test_support/eventually.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::platform::browser {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The stream is a temporary that closes at the end of its statement, so the text is on file before
// the permissions change and before a caller runs it; Linux refuses to execute a file still open
// for writing. The default permissions make the program executable by its owner.
void write_program(const fs::path& path, const std::string& text, fs::perms perms = fs::perms::owner_all) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  fs::permissions(path, perms);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Waits for a file the fake browser writes as its last step.
bool wait_for_file(const fs::path& path) {
  return test_support::eventually([&] { return fs::exists(path); });
}

// The parent process id of `pid`, from /proc.
pid_t parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The stat line reads "pid (name) state parent ...". The name may itself hold spaces or
  // parentheses, so parsing starts two characters past the last `)`, at the state letter. The
  // process must still exist, or there is no text to cut.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  char state;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

TEST(FindProgram, EarlierNamesWinAndOnlyExecutableFilesCount) {
  test_support::TempDir dir;
  const auto a = dir.path() / "a";
  const auto b = dir.path() / "b";
  write_program(a / "chromium", "#!/bin/sh\n");
  write_program(a / "google-chrome-stable", "#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(a / "google-chrome");  // a folder, not a program
  write_program(b / "google-chrome", "#!/bin/sh\n");
  const auto names = program_names(Browser::GoogleChrome);

  // The empty entries at the start, in the middle and at the end check that they name no folder
  // and do not stop the search.
  const std::string search = ":" + a.string() + "::" + b.string() + ":";
  // The order of names outranks the order of folders: `a` comes first and holds chromium, but
  // google-chrome is the earlier name. The folder of that name in `a` is passed over, so the one
  // in `b` wins.
  EXPECT_EQ(find_program(names, search), b / "google-chrome");
  // Without google-chrome the next name is google-chrome-stable, whose file in `a` has no execute
  // permission, so the search moves on to chromium.
  EXPECT_EQ(find_program(names.subspan(1), search), a / "chromium");
  // The span holds just google-chrome-stable, whose one file cannot be executed, so nothing is
  // found.
  EXPECT_EQ(find_program(names.subspan(1, 1), search), std::nullopt);
  EXPECT_EQ(find_program(names, ""), std::nullopt);
  EXPECT_EQ(find_program(program_names(Browser::MicrosoftEdge), search), std::nullopt);
}

TEST(SpawnDetached, StartsTheProgramWithoutWaitingAndLeavesItToInit) {
  test_support::TempDir dir;
  const auto program = dir.path() / "fake-browser";
  // Records its arguments and standard output, then stays running until killed.
  write_program(program,
                "#!/bin/sh\n"
                "out=$(readlink /proc/$$/fd/1)\n"
                "echo \"$out\" > '" +
                    (dir.path() / "stdout").string() +
                    "'\n"
                    "printf '%s\\n' \"$@\" > '" +
                    (dir.path() / "args.tmp").string() +
                    "'\n"
                    "echo $$ > '" +
                    (dir.path() / "pid.tmp").string() +
                    "'\n"
                    "mv '" +
                    (dir.path() / "args.tmp").string() + "' '" + (dir.path() / "args").string() +
                    "'\n"
                    "mv '" +
                    (dir.path() / "pid.tmp").string() + "' '" + (dir.path() / "pid").string() +
                    "'\n"
                    "exec sleep 60\n");

  auto started = spawn_detached(program, {"--new-window", "two words"});
  ASSERT_TRUE(started) << started.error();
  // The script renames `pid` into place after `args`, and writes `stdout` before both. Once `pid`
  // exists the three files are complete and can be read without a race.
  ASSERT_TRUE(wait_for_file(dir.path() / "pid"));
  // `exec sleep` keeps the shell's process id, so the recorded number still names the running
  // process. If a check stops the test early, the sleep ends by itself after 60 seconds.
  const pid_t browser = std::stoi(read_file(dir.path() / "pid"));

  // printf writes one argument to a line, so "two words" on a single line shows that no shell
  // split it.
  EXPECT_EQ(read_file(dir.path() / "args"), "--new-window\ntwo words\n");
  EXPECT_EQ(read_file(dir.path() / "stdout"), "/dev/null\n");
  // Still running after spawn_detached returned, and not our child: nothing of ours
  // waits for it, and no zombie is left with us when it ends.
  EXPECT_EQ(::kill(browser, 0), 0);
  EXPECT_NE(parent_of(browser), ::getpid());
  ::kill(browser, SIGKILL);
}

TEST(SpawnDetached, ReportsWhyTheProgramCouldNotStart) {
  test_support::TempDir dir;
  write_program(dir.path() / "not-a-program", "just text, no interpreter line\n");
  // The file has execute permission, so the start fails in exec itself. The error must come back
  // to the caller rather than have the text run as a shell script, which is what execvp would fall
  // back to.
  auto failed = spawn_detached(dir.path() / "not-a-program", {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Exec format error");

  auto missing = spawn_detached(dir.path() / "missing", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(OpenBrowser, SaysWhichBrowserIsNotInstalled) {
  test_support::TempDir dir;
  // The empty temporary folder is the whole search path, so browsers installed on the test machine
  // cannot change the result.
  auto edge = open_browser(Browser::MicrosoftEdge, dir.path().string());
  ASSERT_FALSE(edge);
  EXPECT_EQ(edge.error(),
            "Microsoft Edge is not installed: none of microsoft-edge, microsoft-edge-stable was found on PATH");
  auto chrome = open_browser(Browser::GoogleChrome, dir.path().string());
  ASSERT_FALSE(chrome);
  EXPECT_EQ(chrome.error(),
            "Google Chrome is not installed: none of google-chrome, google-chrome-stable, chromium, "
            "chromium-browser was found on PATH");
}

}  // namespace
}  // namespace postwren::platform::browser
