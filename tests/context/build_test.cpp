// The built-in configuration and package information, and how building the context
// fails.
#include "context/build.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "context/embedded.hpp"
#include "postwren/build_settings.hpp"

namespace postwren::context {
namespace {

namespace shell = platform::shell;

// Uses EXPECT because gtest's fatal assertions work only in functions returning void. The error is
// read only when the check fails.
shell::Context built() {
  auto context = build_context(shell::AssetTable(frontend_assets()));
  EXPECT_TRUE(context) << context.error();
  return std::move(*context);
}

TEST(BuiltInContextTest, DeclaresTheHiddenFramelessMainWindowAndNothingElse) {
  const auto context = built();
  // Fatal, because the next line indexes the first window.
  ASSERT_EQ(context.config.windows.size(), 1u);
  const shell::WindowConfig& main = context.config.windows[0];

  // Everything the main window does not set keeps the shell's default.
  shell::WindowConfig expected;
  expected.label = "main";
  expected.url = "index.html";
  expected.title = "PostWren";
  expected.width = 1200;
  expected.height = 800;
  expected.min_width = 900;
  expected.min_height = 640;
  expected.transparent = true;
  expected.visible = false;
  expected.decorations = false;
  // Comparing the whole struct also catches a setting that was changed without being listed above.
  EXPECT_EQ(main, expected);

  // The defaults it keeps.
  EXPECT_TRUE(main.create);
  // The comparison above cannot notice a changed shell default, since both sides would change
  // together. These checks pin the values themselves.
  for (bool on : {main.resizable, main.maximizable, main.minimizable, main.closable, main.focus, main.shadow,
                  main.drag_drop, main.menu_bar}) {
    EXPECT_TRUE(on);
  }
  for (bool off : {main.center, main.fullscreen, main.maximized, main.always_on_top, main.always_on_bottom,
                   main.skip_taskbar, main.zoom_hotkeys}) {
    EXPECT_FALSE(off);
  }
  // One check covers five fields: a single one that tests true fails it.
  EXPECT_FALSE(main.x || main.y || main.max_width || main.max_height || main.theme);
  // Its page is a file of the embedded table.
  EXPECT_TRUE(context.assets.get("/" + main.url));
}

TEST(BuiltInContextTest, HoldsIdentitySwitchesSecurityBuildAndBundleSettings) {
  const auto context = built();
  const shell::Config& c = context.config;
  EXPECT_EQ(c.product_name, "PostWren");
  EXPECT_EQ(c.version, "1.0.0");
  // Reverse-domain, ending in the label postwren.
  EXPECT_EQ(c.identifier, build::kIdentifier);
  // The identifier is a build setting, so its shape is checked as well as its equality. Two dots
  // mean at least three labels, as in "a.b.postwren".
  EXPECT_TRUE(c.identifier.ends_with(".postwren"));
  EXPECT_GE(std::count(c.identifier.begin(), c.identifier.end(), '.'), 2);

  EXPECT_TRUE(c.app.macos_private_api);
  EXPECT_FALSE(c.app.global_client_api);
  EXPECT_FALSE(c.app.identifier_as_app_id);

  EXPECT_FALSE(c.security.csp);
  EXPECT_FALSE(c.security.dev_csp);
  EXPECT_FALSE(c.security.freeze_prototype);
  EXPECT_TRUE(c.security.rewrite_asset_csp);
  EXPECT_FALSE(c.security.asset_protocol);
  EXPECT_TRUE(c.security.asset_protocol_scope.empty());
  EXPECT_FALSE(c.security.isolation);

  EXPECT_EQ(c.build.frontend_dist, "../dist");
  // The URL is compared in its parsed parts, so the port is the number 1430 and the path is "/".
  EXPECT_EQ(c.build.dev_url, (shell::Url{"http", {}, "localhost", 1430, "/", {}, {}}));

  EXPECT_TRUE(c.bundle.active);
  EXPECT_EQ(c.bundle.targets, std::vector<std::string>{"all"});
  EXPECT_EQ(c.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                      "icons/icon.icns", "icons/icon.ico"}));
}

TEST(BuiltInContextTest, HoldsTheDeepLinkAndUpdaterSettings) {
  const auto context = built();
  const auto& plugins = context.config.plugins;
  // Fixes the number of plugin entries, so a further plugin's settings need a change here.
  ASSERT_EQ(plugins.size(), 2u);
  // Compared as dumped text, which pins the order of the keys along with their values.
  EXPECT_EQ(plugins.at("deep-link").dump(), R"({"desktop":{"schemes":["postwren"]},"mobile":[]})");

  // The updater is a build setting: off (no endpoint) unless the build names one.
  const std::string endpoints =
      build::kUpdateEndpoint.empty() ? "[]" : shell::Value::array({std::string(build::kUpdateEndpoint)}).dump();
  // The public key is dumped through shell::Value so that it gets the same JSON quoting and
  // escaping as the text it is compared with.
  EXPECT_EQ(plugins.at("updater").dump(), R"({"endpoints":)" + endpoints + R"(,"pubkey":)" +
                                              shell::Value(std::string(build::kUpdatePublicKey)).dump() +
                                              R"(,"windows":{"installMode":"passive"}})");
}

TEST(BuiltInContextTest, HoldsThePackageInformationAndTheDefaultWindowIcon) {
  const auto context = built();
  EXPECT_EQ(context.package.name, "PostWren");
  // The version is compared as parsed numbers here, while the configuration above holds it as the
  // text "1.0.0".
  EXPECT_EQ(context.package.version, (shell::SemVer{1, 0, 0, "", ""}));
  EXPECT_EQ(context.package.authors, "PostWren Team");
  EXPECT_EQ(context.package.description,
            "PostWren desktop app - sync articles to multiple platforms via Chrome extension bridge");
  EXPECT_EQ(context.package.short_name, "postwren");

  const shell::Image& icon = context.default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 x 32 pixels of 4 bytes make 4096. The check is fatal because fixed offsets are read below.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Referenced from the constant data, not copied.
  EXPECT_EQ(icon.rgba.data(), default_window_icon().rgba.data());
  // Decoded as RGBA: the rounded corner is transparent, the middle opaque.
  EXPECT_EQ(icon.rgba[3], 0);
  // Row 16, column 16 is pixel 528; its alpha byte is at 528 * 4 + 3 = 2115.
  EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
}

// Each case damages one text and leaves the others as built in, so the error must name that text.
// A new kind of parsed source text needs a case of its own here.
TEST(BuiltInContextTest, FailsOnTheFirstTextThatDoesNotParse) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*spoil)(Sources&);
    const char* error;
  };
  const Case cases[] = {
      {"version", [](Sources& s) { s.version = "1.0"; }, "invalid version `1.0`: expected major.minor.patch"},
      {"version", [](Sources& s) { s.version = "01.0.0"; }, "invalid version `01.0.0`: leading zero"},
      {"development URL", [](Sources& s) { s.dev_url = "//localhost:1430/"; },
       "invalid development URL `//localhost:1430/`: relative URL without a base"},
      {"window label", [](Sources& s) { s.capabilities[0].windows.push_back("[main"); },
       "invalid glob pattern `[main`: unclosed character class"},
      {"remote URL", [](Sources& s) { s.capabilities[0].remote_urls = {"beaconry-feedback:*"}; },
       "invalid URL pattern `beaconry-feedback:*`: missing `scheme://`"},
      {"permission", [](Sources& s) { s.capabilities[0].permissions.push_back("dialog:allow-everything"); },
       "unknown permission `dialog:allow-everything`"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one case's damage out of the next.
    Sources sources = built_in_sources();
    c.spoil(sources);
    // An empty asset table is enough, since the expected errors concern the source texts alone.
    auto context = build_context(shell::AssetTable(), sources);
    // Fatal, because error() may be read only when there is no context.
    ASSERT_FALSE(context) << c.what;
    EXPECT_EQ(context.error(), c.error) << c.what;
  }
}

TEST(BuiltInContextDeathTest, AFailureOnTheContextThreadEndsTheProcessWith101) {
  // This style runs the test binary again for the child process instead of going on from a bare
  // fork, which matters when threads are involved.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Sources sources = built_in_sources();
  sources.version = "one";
  // The call runs in the child, so its exit does not end the test run. The message is a pattern
  // searched for in the child's standard error, so other output around it does no harm.
  EXPECT_EXIT(build_on_context_thread(shell::AssetTable(), sources), ::testing::ExitedWithCode(101),
              "failed to create the generated context: invalid version `one`");
}

TEST(BuiltInContextTest, BuildsOnTheContextThread) {
  const auto context = build_on_context_thread(shell::AssetTable(frontend_assets()));
  EXPECT_EQ(context.config.windows.at(0).label, "main");
  // The same 117 keys that the capability tests list by name, so a change to the grants must be
  // made in both places.
  EXPECT_EQ(context.access.table().allowed.size(), 117u);
  EXPECT_TRUE(context.assets.get("/index.html"));
}

}  // namespace
}  // namespace postwren::context
