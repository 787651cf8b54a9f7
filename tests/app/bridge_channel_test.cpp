// The bridge road of `postwren --headless`: pairing and browser commands through the
// JSON-lines channel, and the tool routes on the program's own bridge port, with the
// test extension connected.
#include <gtest/gtest.h>

#include "app/running_program.hpp"
#include "extension_peer.hpp"
#include "postwren/build_settings.hpp"
#include "raw_client.hpp"
#include "test_support/eventually.hpp"

namespace postwren {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using test_peers::ExtensionPeer;
using test_peers::RawClient;
using test_support::eventually;

// Runs a freshly started program for each test and drives it from three sides: commands on its
// JSON-lines channel, plain HTTP requests to its bridge port, and a peer playing the browser
// extension. Browser commands travel from the channel through the bridge to the peer, and its
// answer returns as the command's reply. The pairing token ties the sides together, since both the
// HTTP routes and the extension must present the current one. A test therefore pairs the peer and
// waits for the bridge to report it connected before expecting browser commands to succeed.
class BridgeChannel : public test_support::RunningProgramTest {
 protected:
  void SetUp() override {
    RunningProgramTest::SetUp();
    start();
  }

  // The status line and body of one HTTP request to the bridge port.
  std::pair<std::string, std::string> http(const std::string& method, const std::string& path, const std::string& token,
                                           const std::string& body = "") {
    RawClient client(port_);
    client.send(method + " " + path + " HTTP/1.1\r\nX-PostWren-Bridge-Token: " + token + "\r\n\r\n" + body);
    std::string raw = client.read_all();
    auto line_end = raw.find("\r\n");
    auto head_end = raw.find("\r\n\r\n");
    // An answer without a complete head is returned raw in place of the status, so the failing
    // comparison in the test prints what arrived.
    if (line_end == std::string::npos || head_end == std::string::npos) return {raw, ""};
    // Nine characters is the length of "HTTP/1.1 ". For "HTTP/1.1 200 OK" the line ends at 15, and
    // the six characters from 9 are "200 OK". The body starts after the four characters of the
    // blank line.
    return {raw.substr(9, line_end - 9), raw.substr(head_end + 4)};
  }
};

TEST_F(BridgeChannel, CommandsAndTestRoutesOfTheRunningProgram) {
  const std::string token(build::kDefaultPairingToken);
  EXPECT_EQ(reply("bridge_pairing_info")["ok"],
            Json({{"port", port_}, {"token", token}, {"wsUrl", "ws://127.0.0.1:" + std::to_string(port_)}}));
  // Comparing the dumped text checks the order of the members as well as their values, because
  // this Json type keeps insertion order.
  EXPECT_EQ(reply("chrome_status")["ok"].dump(),
            R"({"connected":false,"pages":[],"profileDir":null,"headless":false})");
  // A null "force" passes argument checking and gets as far as the missing extension, whereas a
  // string is rejected.
  EXPECT_EQ(reply("chrome_connect_or_launch", {{"force", nullptr}})["err"], "extension-not-connected");
  EXPECT_TRUE(reply("chrome_connect_or_launch", {{"force", "yes"}}).contains("err"));
  // Leading digits are not enough for a tab id. The next call shows that it must also come as a
  // string: the number 4 is an error.
  EXPECT_EQ(reply("chrome_extract_page", {{"targetId", "4x"}})["err"], "invalid tab id: 4x");
  EXPECT_TRUE(reply("chrome_extract_page", {{"targetId", 4}}).contains("err"));
  EXPECT_TRUE(reply("chrome_open_page").contains("err"));  // "url" is required

  // The tool routes come before the route table on the program's port.
  auto [status, body] = http("GET", "/__postwren/bridge/status", token);
  EXPECT_EQ(status, "200 OK");
  EXPECT_EQ(Json::parse(body)["port"], port_);
  EXPECT_EQ(http("GET", "/__postwren/bridge/status", "wrong").first, "401 Unauthorized");
  // With a valid token an unknown route gives 404, which sets it apart from the 401 of a wrong
  // token.
  EXPECT_EQ(http("GET", "/__postwren/bridge/nope", token).first, "404 Not Found");

  // A connected extension answers the browser commands.
  auto peer = ExtensionPeer::connect(port_);
  ASSERT_TRUE(peer) << peer.error();
  ASSERT_TRUE((*peer)->pair(token));
  (*peer)->set_responder([](const test_peers::Json& m) -> std::vector<std::string> {
    // Each answer repeats the request's id, by which the bridge finds the command that is waiting
    // for it.
    if (m["type"] == "tabs.create") {
      return {R"({"type":"tabs.result","requestId":")" + m["requestId"].get<std::string>() +
              R"(","ok":true,"tabId":12,"url":"https://e.example/login"})"};
    }
    if (m["type"] == "pages.extract") {
      return {R"({"type":"pages.extractResult","requestId":")" + m["requestId"].get<std::string>() +
              R"(","ok":true,"title":"P","html":"<p>Hi <em>there</em></p>"})"};
    }
    return {};
  });
  // The peer can finish pairing before the channel reports the connection, so the status is polled
  // before browser commands are sent.
  ASSERT_TRUE(eventually([&] { return reply("bridge_status")["ok"]["connected"] == true; }));
  // The tab id arrives as the number 12 and leaves as the string "12", the form
  // chrome_extract_page takes. The answer held no title, so the reply has an empty one.
  EXPECT_EQ(reply("chrome_open_login_window", {{"url", "https://e.example/login"}})["ok"].dump(),
            R"({"targetId":"12","title":"","url":"https://e.example/login"})");
  EXPECT_EQ(reply("chrome_extract_page", {{"targetId", "12"}})["ok"].dump(),
            R"({"title":"P","sourceUrl":"","cover":null,"markdown":"Hi *there*"})");

  // A rotated token: the extension is dropped and the old token no longer opens the routes.
  Json rotated = reply("bridge_rotate_token")["ok"];
  std::string new_token = rotated["token"];
  EXPECT_EQ(new_token.size(), 64u);
  // Rotation ends the existing session too: the peer paired with the old token and is not kept on.
  EXPECT_TRUE((*peer)->wait_closed());
  EXPECT_EQ(http("GET", "/__postwren/bridge/status", token).first, "401 Unauthorized");
  EXPECT_EQ(http("GET", "/__postwren/bridge/status", new_token).first, "200 OK");
  EXPECT_EQ(reply("bridge_pairing_info")["ok"]["token"], new_token);
}

TEST_F(BridgeChannel, AnAsyncCommandAnswersAfterASyncOneSentLater) {
  auto peer = ExtensionPeer::connect(port_);
  ASSERT_TRUE(peer) << peer.error();
  ASSERT_TRUE((*peer)->pair(build::kDefaultPairingToken));
  ASSERT_TRUE(eventually([&] { return reply("bridge_status")["ok"]["connected"] == true; }));

  // The extraction waits on the extension, which holds its answer back.
  process_->send_line(R"({"id":100,"cmd":"chrome_extract_page","args":{"targetId":"7"}})");
  // Seeing the message at the peer proves that the extraction is under way before the next command
  // is sent. No responder is set here, so it stays pending until the test answers.
  auto extract = (*peer)->wait_for("pages.extract");
  ASSERT_TRUE(extract);
  process_->send_line(R"({"id":101,"cmd":"get_settings","args":{}})");
  auto first = next_reply(*process_);
  ASSERT_TRUE(first);
  // Had the pending extraction held up the channel, id 101 could not be answered first.
  EXPECT_EQ(Json::parse(*first)["id"], 101);

  (*peer)->send_text(R"({"type":"pages.extractResult","requestId":")" + (*extract)["requestId"].get<std::string>() +
                     R"(","ok":true,"title":"Late","html":"<h1>Late</h1>"})");
  // Only the extraction is still unanswered, so the next reply must be its own, with the heading
  // turned into Markdown.
  auto second = next_reply(*process_);
  ASSERT_TRUE(second);
  Json late = Json::parse(*second);
  EXPECT_EQ(late["id"], 100);
  EXPECT_EQ(late["ok"]["markdown"], "# Late");
}

}  // namespace
}  // namespace postwren
