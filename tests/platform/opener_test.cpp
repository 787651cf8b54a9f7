// The opener facility, with a fake xdg-open on PATH; no real opener is ever started.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "platform/shell/facilities.hpp"
#include "test_support/env.hpp"
#include "test_support/eventually.hpp"
#include "test_support/headless_app.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::platform::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that does not exist yet reads as an empty string, so this can be polled while the fake
// opener is still starting.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Sends one call straight to the facility; the reply as "ok {json}" or "err {json}".
std::string open_call(OpenerFacility& opener, AppHandle& app, const std::string& command, const Value& args) {
  // The slot's callback writes to this local by reference, so the facility has to answer before
  // open_call returns.
  std::string reply;
  Invocation call{command, args, nullptr, std::make_shared<ReplySlot>([&](bool ok, std::string json) {
                    reply = (ok ? "ok " : "err ") + json;
                  })};
  EXPECT_TRUE(opener.handle(app, command, call));
  return reply;
}

// The test context with the opener's URL scope of the built-in one.
Context context_with_url_scope() {
  Context context = test_support::test_context();
  CapabilityTable table;
  for (auto url : {"mailto:*", "tel:*", "http://*", "https://*"}) {
    table.global_scopes["opener"].allow.push_back(Value{{"url", url}});
  }
  // An app takes its context when it is built, so the scope must be in place here; OpenerTest
  // passes the result straight to app_.
  context.access = AccessChecker({}, std::move(table));
  return context;
}

class OpenerTest : public ::testing::Test {
 protected:
  test_support::HeadlessApp app_{context_with_url_scope()};
  test_support::TempDir dir_;
  test_support::ScopedEnv env_;
  OpenerFacility opener_;
};

TEST_F(OpenerTest, HandsTheTargetToXdgOpenWithStandardOutputOnDevNull) {
  const fs::path bin = dir_.path() / "bin";
  fs::create_directories(bin);
  const fs::path report = dir_.path() / "report";
  // Records its arguments and where its standard output goes; whatever it (or the
  // program it starts) prints must never reach the headless channel.
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\n"
                                     "PATH=/usr/bin:/bin\n"
                                     "out=$(readlink /proc/$$/fd/1)\n"
                                     "printf '%s\\n' \"$out\" \"$@\" > '" +
                                         report.string() +
                                         ".tmp'\n"
                                         "mv '" +
                                         report.string() + ".tmp' '" + report.string() + "'\n";
  // The temporary stream closed at the end of its statement, so the script is complete on disk; it
  // still needs the execute bit to be started.
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // With only this directory on PATH a real xdg-open cannot be found. The script sets a PATH of
  // its own to reach readlink and mv.
  env_.set("PATH", bin.c_str());

  // A shell would act on the &, $(x) and ; in this URL, so it arrives unchanged only if it is
  // passed as a single plain argument.
  EXPECT_EQ(open_call(opener_, app_.handle(), "open_url", {{"url", "https://example.com/a?b=1&c=$(x);d"}}), "ok null");
  // The call is answered without waiting for the script. The script writes to a .tmp file and
  // renames it, so once the report exists it is complete.
  ASSERT_TRUE(test_support::eventually([&] { return fs::exists(report); }));
  EXPECT_EQ(read_file(report), "/dev/null\nhttps://example.com/a?b=1&c=$(x);d\n");
}

TEST_F(OpenerTest, OpensOnlyUrlsTheScopeAllows) {
  const fs::path bin = dir_.path() / "bin";
  fs::create_directories(bin);
  const fs::path report = dir_.path() / "report";
  // Appends, so a refused URL that got through would stay in the report beside the allowed one and
  // spoil the exact comparison at the end.
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + report.string() + "'\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  env_.set("PATH", bin.c_str());

  for (std::string url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/", "/home/me/a.md",
                          "https://example.com\nfile:///etc/passwd", "https://example.com/a b"}) {
    EXPECT_EQ(open_call(opener_, app_.handle(), "open_url", {{"url", url}}),
              "err " + Value("Not allowed to open url " + url).dump());
  }
  EXPECT_EQ(open_call(opener_, app_.handle(), "open_url", {{"url", "mailto:me@example.com"}}), "ok null");
  // Only the allowed URL ever reaches the opener.
  EXPECT_TRUE(test_support::eventually([&] { return read_file(report) == "mailto:me@example.com\n"; }))
      << read_file(report);
}

TEST_F(OpenerTest, SaysSoWhenXdgOpenCannotStart) {
  env_.set("PATH", dir_.path().c_str());
  // The same path was refused by open_url above; open_path gets as far as starting the program,
  // which fails because the directory on PATH is empty.
  EXPECT_EQ(open_call(opener_, app_.handle(), "open_path", {{"path", "/home/me/a.md"}}),
            "err \"failed to start xdg-open\"");
  // The argument is under the wrong key, and the error names that instead of the failed start:
  // arguments are read before anything is launched.
  EXPECT_EQ(open_call(opener_, app_.handle(), "open_path", {{"url", "/home/me/a.md"}}),
            "err \"invalid args `path` for command `open_path`: command open_path missing required key path\"");
}

}  // namespace
}  // namespace postwren::platform::shell
