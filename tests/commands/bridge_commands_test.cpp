// The pairing commands and the browser page and tab commands over a real AppState
// whose bridge runs on a free port, with the test extension answering.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/fs.hpp"
#include "base/json/form.hpp"
#include "commands/app_state_fixture.hpp"
#include "commands/bridge.hpp"
#include "commands/extension_tabs.hpp"
#include "extension_peer.hpp"
#include "infra/audit.hpp"
#include "postwren/build_settings.hpp"
#include "test_support/bridge_tests.hpp"
#include "test_support/eventually.hpp"

namespace postwren::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using test_peers::ExtensionPeer;
using test_support::AppStateFixture;
using test_support::eventually;

using ::postwren::bridge::manager::BridgeTimings;

// Each test gets a real application state whose bridge is already listening, with no extension
// attached. Tests then call the command functions directly and, where an extension is needed,
// attach one through paired(). The timings are a constructor parameter so that a derived fixture
// can shorten single limits.
class BridgeCommandsTest : public ::testing::Test {
 protected:
  explicit BridgeCommandsTest(BridgeTimings timings = test_support::patient_bridge_timings())
      : f(true, [timings](const auto&, const auto&) {
          ::postwren::bridge::manager::BridgeOptions options;
          // Only the timings differ from the default bridge options. They are captured by value
          // because the constructor argument may be gone when the callback runs.
          options.timings = timings;
          return options;
        }) {
    // The bridge is started here and not in each test, so port() is usable from the first line of
    // a test. A failure is recorded with EXPECT because ASSERT macros return early and cannot be
    // used in a constructor. The streamed error() is evaluated only on failure, when an error
    // exists.
    auto started = f.state().bridge->start(f.app());
    EXPECT_TRUE(started) << started.error();
  }

  // Asked from the live status at every call, since restoring the defaults moves the bridge to
  // another port in the middle of a test.
  std::uint16_t port() { return f.state().bridge->status().port; }

  // Returns a peer that has finished the whole handshake: hello.ok, then the script.deploy
  // message, then a status that says connected. Commands run after this see a connected extension.
  // The function returns a value, so its checks are EXPECTs and do not stop the test.
  std::unique_ptr<ExtensionPeer> paired(std::string_view token = build::kDefaultPairingToken) {
    auto peer = ExtensionPeer::connect(port());
    EXPECT_TRUE(peer) << peer.error();
    auto hello = (*peer)->pair(token);
    EXPECT_TRUE(hello && (*hello)["type"] == "hello.ok") << (hello ? hello->text : hello.error());
    EXPECT_TRUE((*peer)->wait_for("script.deploy"));
    // Polled, because the peer receiving its messages does not say when the status read by the
    // commands has changed.
    EXPECT_TRUE(eventually([&] { return f.state().bridge->status().connected; }));
    return std::move(*peer);
  }

  // Reads the raw file, bypassing the settings loader, to show what is really on disk. The read is
  // dereferenced unchecked, so call it only once a command has saved the settings.
  Json stored_settings() { return Json::parse(*base::fs::read_file(f.data_dir() / "settings.json")); }
  // The bridge section as a load of settings.json gives it (the token is kept in the keychain).
  infra::config::BridgeConfig loaded_bridge() {
    // A failed load is recorded and yields a default section, so the caller's comparison still
    // runs on a valid object.
    auto loaded = f.state().settings_file.load_or_default();
    EXPECT_TRUE(loaded);
    return loaded ? loaded->bridge : infra::config::BridgeConfig{};
  }

  // Turns either outcome into one string, so a single comparison checks success, field values and
  // key order together. No JSON text begins with E, so a success cannot be mistaken for an "ERR "
  // result.
  template <class T>
  static std::string text(const std::expected<T, std::string>& r) {
    return r ? base::json::json_of(*r).dump() : "ERR " + r.error();
  }

  AppStateFixture f;
};

TEST_F(BridgeCommandsTest, PairingInfoIsWhatTheBridgeHolds) {
  auto info = bridge::bridge_pairing_info(f.state());
  ASSERT_TRUE(info);
  EXPECT_EQ(text(info), R"({"port":)" + std::to_string(port()) + R"(,"token":")" +
                            std::string(build::kDefaultPairingToken) + R"(","wsUrl":"ws://127.0.0.1:)" +
                            std::to_string(port()) + R"("})");
  // Compares against the manager's own serialisation, so this pins that the command passes the
  // status on unchanged, not which fields it has.
  EXPECT_EQ(text(bridge::bridge_status(f.state())),
            postwren::bridge::manager::to_value(f.state().bridge->status()).dump());
}

TEST_F(BridgeCommandsTest, RotateTokenSavesItAndTheOldExtensionCannotPairAgain) {
  // An extension is paired before the rotation so that there is a live connection for the rotation
  // to close.
  auto peer = paired();
  auto first = bridge::bridge_rotate_token(f.state());
  ASSERT_TRUE(first) << first.error();
  std::string token1 = first->token;
  EXPECT_EQ(token1.size(), 64u);
  EXPECT_EQ(first->port, port());
  EXPECT_TRUE(peer->wait_closed());
  // The token is checked through the loader and the port in the raw file, because the file itself
  // does not carry the token.
  EXPECT_EQ(loaded_bridge().token, token1);
  EXPECT_EQ(stored_settings()["bridge"]["port"], port());

  // The second rotation runs after the first has closed the connection, so it also covers rotating
  // with no extension attached.
  auto second = bridge::bridge_rotate_token(f.state());
  ASSERT_TRUE(second);
  std::string token2 = second->token;
  EXPECT_NE(token1, token2);
  EXPECT_EQ(loaded_bridge().token, token2);
  {
    // The braces release the configuration lock before the pairing attempts below, so it is not
    // held while the bridge answers them.
    auto config = f.state().config.lock();
    EXPECT_EQ((*config)->bridge.token, token2);
  }
  // The old extension's token (the default) and the first rotated one are refused.
  for (const std::string& old : {std::string(build::kDefaultPairingToken), token1}) {
    auto again = ExtensionPeer::connect(port());
    ASSERT_TRUE(again);
    auto hello = (*again)->pair(old);
    ASSERT_TRUE(hello);
    EXPECT_EQ((*hello)["type"], "hello.err");
    EXPECT_EQ((*hello)["code"], "invalid-token");
  }
  // Refused attempts must not leave a half-open session behind, or the pairing with the newest
  // token below would not start from a clean state.
  EXPECT_EQ(f.state().bridge->status().session, postwren::bridge::manager::BridgeSession::Disconnected);
  auto fresh = paired(token2);
  EXPECT_TRUE(f.state().bridge->status().connected);
  // No audit event for either command.
  auto db = f.state().db.lock();
  // Read at the end so that the check covers both rotations.
  EXPECT_TRUE(infra::audit::list(**db, 10, 0)->empty());
}

TEST_F(BridgeCommandsTest, AFailedSaveKeepsTheNewTokenInTheBridgeAndInMemory) {
  // A directory in the place of settings.json makes the save fail. The inner folder keeps that
  // directory from being empty, so it cannot simply be removed as an empty one.
  fs::create_directories(f.data_dir() / "settings.json" / "x");
  auto rotated = bridge::bridge_rotate_token(f.state());
  ASSERT_FALSE(rotated);
  EXPECT_TRUE(rotated.error().starts_with("IO error: ")) << rotated.error();
  // The command returned an error and no token, so the new one is taken from the bridge. The
  // command's answer and the in-memory configuration must then agree with it, although nothing was
  // saved.
  std::string token = f.state().bridge->pairing_info().token;
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(bridge::bridge_pairing_info(f.state())->token, token);
  // Taken after the last command call, because this guard is held until the test ends.
  auto config = f.state().config.lock();
  EXPECT_EQ((*config)->bridge.token, token);
}

// The bridge listens for its default port on one the system picks (see the fixture),
// so the move to it does not depend on what else runs on the machine.
TEST_F(BridgeCommandsTest, RestoreDefaultsMovesTheBridgeToItsDefaultPortAndSavesTheDefaults) {
  {
    // Both values differ from the defaults, so finding the default token and pageDebug false in
    // the saved settings later proves that the restore reset them. The lock is released before the
    // command needs the configuration.
    auto config = f.state().config.lock();
    (*config)->bridge.token = "custom";
    (*config)->bridge.page_debug = true;
  }
  const std::uint16_t custom_port = port();
  // The port stays the same and only the token changes, which lets the peer below pair with the
  // custom token.
  ASSERT_TRUE(f.state().bridge->apply_config(custom_port, "custom"));
  auto peer = paired("custom");
  auto restored = bridge::bridge_restore_defaults(f.state());
  ASSERT_TRUE(restored) << restored.error();
  // Read again after the restore, because the listener has moved. The command's answer must carry
  // this real port.
  const std::uint16_t default_port = port();
  EXPECT_NE(default_port, 0);
  EXPECT_EQ(text(restored), R"({"port":)" + std::to_string(default_port) + R"(,"token":")" +
                                std::string(build::kDefaultPairingToken) + R"(","wsUrl":"ws://127.0.0.1:)" +
                                std::to_string(default_port) + R"("})");
  EXPECT_TRUE(peer->wait_closed());
  auto stored = stored_settings()["bridge"];
  // The saved port is the nominal default, 17880, while the listener in this test has one chosen
  // by the system. The file and the command's answer therefore hold different numbers here.
  EXPECT_EQ(stored["port"], 17880);
  EXPECT_EQ(loaded_bridge().token, build::kDefaultPairingToken);
  EXPECT_EQ(stored["pageDebug"], false);
  EXPECT_FALSE(f.state().bridge->status().listen_error);
  // The extension pairs on the new port with the default token.
  auto on_default = ExtensionPeer::connect(default_port);
  ASSERT_TRUE(on_default) << on_default.error();
  auto hello = (*on_default)->pair(build::kDefaultPairingToken);
  ASSERT_TRUE(hello);
  EXPECT_EQ((*hello)["type"], "hello.ok");
}

TEST_F(BridgeCommandsTest, ChromeCommandsWithoutAnExtension) {
  // A missing extension is a normal answer for the status command, while the commands below that
  // need a browser fail with an error.
  EXPECT_EQ(text(extension_tabs::chrome_status(f.state())),
            R"({"connected":false,"pages":[],"profileDir":null,"headless":false})");
  // Unset, true and false all give the same error, so the flag does not change what happens
  // without an extension.
  for (auto force : {std::optional<bool>(), std::optional<bool>(true), std::optional<bool>(false)}) {
    EXPECT_EQ(text(extension_tabs::chrome_connect_or_launch(f.state(), force)), "ERR extension-not-connected");
  }
  // "42" is a valid tab id, so the error can only come from the missing connection and not from
  // parsing.
  EXPECT_EQ(text(extension_tabs::chrome_extract_page(f.state(), "42")), "ERR extension-not-connected");
  EXPECT_EQ(text(extension_tabs::chrome_open_page(f.state(), "https://e.example")), "ERR extension-not-connected");
  EXPECT_EQ(text(extension_tabs::chrome_open_login_window(f.state(), "x")), "ERR extension-not-connected");
  EXPECT_EQ(text(extension_tabs::chrome_open_view_window(f.state(), "x")), "ERR extension-not-connected");
  // Nothing asked the extension to reconnect.
  EXPECT_FALSE(f.state().bridge->status().reconnect_requested);
}

TEST(ChromeTabIds, OnlySigned64BitDecimals) {
  using extension_tabs::parse_tab_id;
  // value() throws when parsing failed, so a wrongly refused id fails the test instead of reading
  // an absent number.
  EXPECT_EQ(parse_tab_id("42").value(), 42);
  EXPECT_EQ(parse_tab_id("+42").value(), 42);
  EXPECT_EQ(parse_tab_id("-7").value(), -7);
  EXPECT_EQ(parse_tab_id("007").value(), 7);
  EXPECT_EQ(parse_tab_id("9223372036854775807").value(), INT64_MAX);
  EXPECT_EQ(parse_tab_id("-9223372036854775808").value(), INT64_MIN);
  // Covers an empty text, a sign without digits, spaces, doubled signs, exponent, hexadecimal and
  // fraction forms, one step beyond each 64-bit limit, and a full-width digit, which is not an
  // ASCII one.
  for (std::string bad : {"", "+", "-", " 1", "1 ", "+-1", "--1", "++1", "1e3", "0x10", "1.0", "9223372036854775808",
                          "-9223372036854775809", "１", "abc"}) {
    auto r = parse_tab_id(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "invalid tab id: " + bad);
  }
}

TEST_F(BridgeCommandsTest, PagesTabsAndExtractionThroughTheExtension) {
  auto peer = paired();
  int lists = 0;
  // Plays the extension: each request is answered with messages that repeat its requestId, by
  // which the bridge matches an answer to the waiting call.
  peer->set_responder([&lists](const test_peers::Json& m) -> std::vector<std::string> {
    // Messages without a requestId also arrive here, so the key is tested before it is read.
    std::string id = m.contains("requestId") ? m["requestId"].get<std::string>() : "";
    if (m["type"] == "pages.list") {
      // The counter makes the first list request succeed with three pages and every later one
      // report an error.
      switch (lists++) {
        case 0:
          return {R"({"type":"pages.listResult","requestId":")" + id +
                  R"(","pages":[{"id":"3","url":"c","title":"C"},{"id":"1","url":"a"},{"id":"2","title":"B"}]})"};
        default: return {R"({"type":"pages.listResult","requestId":")" + id + R"(","pages":[],"error":"no tabs api"})"};
      }
    }
    if (m["type"] == "tabs.create") {
      return {R"({"type":"tabs.result","requestId":")" + id + R"(","ok":true,"tabId":77,"url":")" +
              m["url"].get<std::string>() + R"(","title":"T"})"};
    }
    if (m["type"] == "pages.extract") {
      // The tab id selects the answer: -7 is a failure, 0 a success without any page fields, and
      // any other id a full page.
      if (m["tabId"] == -7)
        return {R"({"type":"pages.extractResult","requestId":")" + id + R"(","ok":false,"error":"gone"})"};
      if (m["tabId"] == 0) return {R"({"type":"pages.extractResult","requestId":")" + id + R"(","ok":true})"};
      return {R"({"type":"pages.extractResult","requestId":")" + id +
              R"(","ok":true,"title":"Page","sourceUrl":"https://e.example/p","cover":"https://e.example/c.png",)"
              R"("html":"<h1>Head</h1><p>Some <b>bold</b> text.</p><script>x()</script>"})"};
    }
    return {};
  });
  auto status = extension_tabs::chrome_status(f.state());
  // Pages keep the extension's order 3, 1, 2. Page 1 has no title and page 2 no url, and both gaps
  // become empty strings.
  EXPECT_EQ(text(status), R"({"connected":true,"pages":[{"targetId":"3","title":"C","url":"c"},)"
                          R"({"targetId":"1","title":"","url":"a"},{"targetId":"2","title":"B","url":""}],)"
                          R"("profileDir":null,"headless":false})");
  // A failed page list is an empty list.
  EXPECT_EQ(text(extension_tabs::chrome_connect_or_launch(f.state(), true)),
            R"({"connected":true,"pages":[],"profileDir":null,"headless":false})");

  // The login and view windows send the same tabs.create, active, with the url unchanged.
  EXPECT_EQ(text(extension_tabs::chrome_open_login_window(f.state(), "not a url ")),
            R"({"targetId":"77","title":"T","url":"not a url "})");
  EXPECT_EQ(text(extension_tabs::chrome_open_view_window(f.state(), "not a url ")),
            R"({"targetId":"77","title":"T","url":"not a url "})");
  // The extension answers with the number 77, which the command returns as the string "77".
  EXPECT_EQ(text(extension_tabs::chrome_open_page(f.state(), "https://e.example")),
            R"({"targetId":"77","title":"T","url":"https://e.example"})");
  // These are the first two tab requests, from the login and the view window. The one from
  // chrome_open_page comes third and is not taken.
  auto a = peer->wait_for("tabs.create");
  auto b = peer->wait_for("tabs.create");
  ASSERT_TRUE(a && b);
  EXPECT_NE((*a)["requestId"], (*b)["requestId"]);
  EXPECT_EQ((*a)["url"], "not a url ");
  EXPECT_EQ((*a)["active"], true);
  EXPECT_EQ((*b)["active"], true);
  auto a_json = a->json;
  auto b_json = b->json;
  // The requestId is the one key allowed to differ. It is removed from copies, and the rest must
  // be equal, which also checks the second url.
  a_json.erase("requestId");
  b_json.erase("requestId");
  EXPECT_EQ(a_json, b_json);

  EXPECT_EQ(
      text(extension_tabs::chrome_extract_page(f.state(), "+42")),
      R"({"title":"Page","sourceUrl":"https://e.example/p","cover":"https://e.example/c.png","markdown":"# Head\n\nSome **bold** text."})");
  auto sent = peer->wait_for("pages.extract");
  ASSERT_TRUE(sent);
  // The text "+42" was parsed before sending, so the extension receives the number 42.
  EXPECT_EQ((*sent)["tabId"], 42);
  EXPECT_EQ(text(extension_tabs::chrome_extract_page(f.state(), "-7")), "ERR gone");
  // Missing page fields become empty strings, except the cover, which becomes null.
  EXPECT_EQ(text(extension_tabs::chrome_extract_page(f.state(), "0")),
            R"({"title":"","sourceUrl":"","cover":null,"markdown":""})");
  // Two spaces follow the colon: one belongs to the message, the other to the refused argument "
  // 1".
  EXPECT_EQ(text(extension_tabs::chrome_extract_page(f.state(), " 1")), "ERR invalid tab id:  1");
}

// An extension that answers nothing but the deployment: the page list and the
// extraction end at their limits.
class UnansweredBridgeCommandsTest : public BridgeCommandsTest {
 protected:
  UnansweredBridgeCommandsTest() : BridgeCommandsTest(short_page_limits()) {}
  // Static, because it runs to produce the base class's argument before any part of the object is
  // constructed.
  static BridgeTimings short_page_limits() {
    BridgeTimings timings = test_support::patient_bridge_timings();
    // Only these two limits are shortened. Pairing keeps the patient ones, so a slow machine does
    // not break the setup.
    timings.pages_list = test_support::kShortLimit;
    timings.extract = test_support::kShortLimit;
    return timings;
  }
};

TEST_F(UnansweredBridgeCommandsTest, AnUnansweredPageListIsEmptyAndAnUnansweredExtractionFails) {
  auto peer = paired();
  // The clock starts after pairing, so only the status call is measured.
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(text(extension_tabs::chrome_status(f.state())),
            R"({"connected":true,"pages":[],"profileDir":null,"headless":false})");
  // A lower bound shows that the empty list came from waiting out the limit and not from an
  // immediate answer. An upper bound would depend on the machine's load.
  EXPECT_GE(std::chrono::steady_clock::now() - before, test_support::kShortLimit);
  EXPECT_EQ(text(extension_tabs::chrome_extract_page(f.state(), "1")), "ERR pages.extract timeout");
}

}  // namespace
}  // namespace postwren::commands
