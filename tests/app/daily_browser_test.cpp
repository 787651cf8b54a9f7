// Opening the everyday browser from the settings, with fake browser programs on a
// temporary PATH; no real browser is ever looked up or started.
#include "commands/daily_browser.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app/headless_channel.hpp"
#include "commands/app_state_fixture.hpp"
#include "test_support/eventually.hpp"

namespace postwren {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using infra::config::BrowserEngine;

// A folder of fake browser programs: each appends its own name to `launched` and ends.
class FakeBrowsers {
 public:
  // Each script records its name and "$#", its argument count, so a launch without a page reads
  // "google-chrome 0".
  explicit FakeBrowsers(std::initializer_list<std::string> names) {
    for (const auto& name : names) {
      const auto program = dir_.path() / "bin" / name;
      fs::create_directories(program.parent_path());
      // The unnamed stream closes at the end of this statement; Linux refuses to execute a file
      // still open for writing. The script needs just /bin/sh and its built-in echo, so it runs
      // even with a PATH that holds nothing but the fakes.
      std::ofstream(program) << "#!/bin/sh\necho " << name << " \"$#\" >> '" << launched_file().string() << "'\n";
      fs::permissions(program, fs::perms::owner_all);
    }
    // An empty list makes no folder in the loop, so this keeps search_path() naming one that
    // exists.
    fs::create_directories(dir_.path() / "bin");
  }

  std::string search_path() const { return (dir_.path() / "bin").string(); }

  // The launches recorded so far, once `count` of them have arrived (or the wait for
  // them gave up).
  std::string launched(std::size_t count = 1) const {
    std::string text;
    // The script runs in a process of its own and may write after the launching call has returned,
    // so each try reads the file afresh. A missing file reads as empty, and counting newlines
    // leaves out a half-written line.
    test_support::eventually([&] {
      std::ifstream in(launched_file());
      text.assign(std::istreambuf_iterator<char>(in), {});
      return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= count;
    });
    return text;
  }

 private:
  fs::path launched_file() const { return dir_.path() / "launched"; }
  test_support::TempDir dir_;
};

class ChromeOpenDailyTest : public ::testing::Test {
 protected:
  // The guard is a temporary that ends with this statement, so the settings are unlocked again
  // before chrome_open_daily locks them.
  void set_engine(BrowserEngine engine) { (**f.state().config.lock()).browser_engine = engine; }

  test_support::AppStateFixture f;
  test_support::ScopedEnv path_;
};

TEST_F(ChromeOpenDailyTest, OpensTheConfiguredBrowserWithNoPage) {
  FakeBrowsers fakes{"google-chrome", "chromium", "microsoft-edge"};
  path_.set("PATH", fakes.search_path().c_str());
  const std::vector<std::pair<BrowserEngine, std::string>> cases = {
      {BrowserEngine::Auto, "google-chrome 0\n"},
      {BrowserEngine::Chrome, "google-chrome 0\n"},
      {BrowserEngine::Edge, "microsoft-edge 0\n"},
  };
  std::string expected;
  // The record is not cleared between rounds, so round i waits for i + 1 lines and compares the
  // whole: the third expects two google-chrome lines, then the microsoft-edge one.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [engine, launch] = cases[i];
    set_engine(engine);
    auto opened = commands::extension_tabs::chrome_open_daily(f.state());
    ASSERT_TRUE(opened) << opened.error();
    expected += launch;
    EXPECT_EQ(fakes.launched(i + 1), expected) << infra::config::browser_engine_name(engine);
  }
}

TEST_F(ChromeOpenDailyTest, FailsForAMissingBrowserWithoutTryingTheOther) {
  // Chrome is on the PATH here, so a fallback to it would succeed and trip the ASSERT_FALSE below.
  FakeBrowsers fakes{"google-chrome"};
  path_.set("PATH", fakes.search_path().c_str());
  set_engine(BrowserEngine::Edge);
  auto opened = commands::extension_tabs::chrome_open_daily(f.state());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(),
            "打开日常浏览器失败: Microsoft Edge is not installed: none of microsoft-edge, microsoft-edge-stable was "
            "found on PATH");
}

TEST_F(ChromeOpenDailyTest, APoisonedSettingsLockIsReported) {
  try {
    // The guard needs a name to live until the throw; its destruction during unwinding is what
    // poisons the lock for the call below.
    auto config = f.state().config.lock();
    throw std::runtime_error("a task failed while holding the settings");
  } catch (const std::runtime_error&) {
  }
  auto opened = commands::extension_tabs::chrome_open_daily(f.state());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "poisoned lock: another task failed inside");
}

// Through the command channel of the program: the setting comes from settings.json and
// the program's own PATH is searched.
class DailyBrowserChannelTest : public test_support::HeadlessChannelTest {};

TEST_F(DailyBrowserChannelTest, ChromeOpenDailyIsRoutedAndReadsTheSettingsFile) {
  // The first Edge name, microsoft-edge, is absent, so a launch shows that the second one is tried
  // too.
  FakeBrowsers fakes{"microsoft-edge-stable"};
  // SetUp() makes just the tmp folder, and a stream does not create missing folders. The settings
  // must be in place before the program starts.
  std::filesystem::create_directories(data_dir());
  std::ofstream(data_dir() / "settings.json") << R"({"version": 8, "browser_engine": "edge"})";
  auto env_with_path = env();
  env_with_path["PATH"] = fakes.search_path();
  test_support::HeadlessProcess p(env_with_path, program_args(), kProgram);
  ASSERT_TRUE(p.read_until("backend-ready"));

  EXPECT_EQ(call(p, 1, "chrome_open_daily"), (Json{{"id", 1}, {"ok", nullptr}}));
  EXPECT_EQ(fakes.launched(), "microsoft-edge-stable 0\n");
  p.close_input();
  EXPECT_EQ(p.wait_exit(), 0);
}

}  // namespace
}  // namespace postwren
