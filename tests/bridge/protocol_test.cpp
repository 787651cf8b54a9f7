/*
 * Pins the JSON messages exchanged with the extension in both directions: write() turns a
 * ServerMessage into text that is compared byte for byte, and read_client_message() turns text
 * into a ClientMessage or into an error whose wording is compared too. Reordering keys in the
 * writer, or writing an optional that used to be left out, therefore fails these tests. The reader
 * tests take the expected alternative out of the body and check its fields, then feed in missing,
 * null, duplicate, out-of-range and too deeply nested input. The tests share no state.
 */
#include "bridge/protocol.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace postwren::bridge::protocol {
namespace {

using M = ClientMessage;

// Gives one comparable string whether the read succeeds or fails. Text that is wrongly accepted
// yields a marker that matches none of the expected errors, so that case fails as a plain mismatch
// and the loop goes on to the next.
std::string read_error(std::string_view text) {
  auto r = read_client_message(text);
  return r ? "<read>" : r.error().message();
}

TEST(ServerMessageWriter, TypeFirstFieldsInOrderOptionalsLeftOut) {
  // Unset optionals take two forms. Those inside the article are written as null, while those of
  // the message itself, such as action and pluginScripts, leave no key at all. pageDebug is
  // written as false without being set here, and the repeated platform id is kept, not merged.
  ServerMessage::SyncStart bare;
  bare.job_id = "j1";
  bare.article.title = "T";
  bare.article.markdown = "M";
  bare.platform_ids = {"zhihu", "zhihu"};
  bare.draft_only = true;
  EXPECT_EQ(write(ServerMessage{bare}),
            R"({"type":"sync.start","jobId":"j1","article":{"title":"T","markdown":"M","html":null,"cover":null,)"
            R"("tags":null,"category":null,"summary":null},"platformIds":["zhihu","zhihu"],"draftOnly":true,)"
            R"("pageDebug":false})");

  ServerMessage::SyncStart full = bare;
  full.action = "publish";
  full.page_debug = true;
  full.platform_publish_configs = Value::parse(R"({"zhihu":{"x":null}})");
  // An optional that holds a JSON null counts as set, so its key is written with null. Without a
  // value the key would be missing, as in the first message.
  full.platform_articles = Value(nullptr);
  full.plugin_scripts = PluginScripts{{"zhihu", "ab"}};
  // action has to appear between draftOnly and pageDebug, not after the fields that were already
  // there.
  EXPECT_EQ(write(ServerMessage{full}),
            R"({"type":"sync.start","jobId":"j1","article":{"title":"T","markdown":"M","html":null,"cover":null,)"
            R"("tags":null,"category":null,"summary":null},"platformIds":["zhihu","zhihu"],"draftOnly":true,)"
            R"("action":"publish","pageDebug":true,"platformPublishConfigs":{"zhihu":{"x":null}},)"
            R"("platformArticles":null,"pluginScripts":{"zhihu":"ab"}})");
}

TEST(ServerMessageWriter, EveryOtherType) {
  using S = ServerMessage;
  struct Case {
    ServerMessage message;
    std::string json;
  };
  // Three types appear twice, with and without their optionals. payload shows the difference best:
  // Value(nullptr) is written as null, std::nullopt drops the key. An empty platform list is still
  // written as [], and negative tab ids keep their sign.
  const Case cases[] = {
      {{S::HelloOk{1}}, R"({"type":"hello.ok","protocolVersion":1})"},
      {{S::HelloErr{"invalid-token", "pairing token mismatch"}},
       R"({"type":"hello.err","code":"invalid-token","message":"pairing token mismatch"})"},
      {{S::Ping{1765781052000}}, R"({"type":"ping","ts":1765781052000})"},
      {{S::SyncCancel{"j"}}, R"({"type":"sync.cancel","jobId":"j"})"},
      {{S::AuthCheck{"r", {}, std::nullopt}}, R"({"type":"auth.check","requestId":"r","platformIds":[]})"},
      {{S::AuthCheck{"r", {"zhihu"}, PluginScripts{{"zhihu", "ab"}}}},
       R"({"type":"auth.check","requestId":"r","platformIds":["zhihu"],"pluginScripts":{"zhihu":"ab"}})"},
      {{S::ScriptDeploy{"adapters-iife", "adapter", "00", std::nullopt}},
       R"({"type":"script.deploy","scriptId":"adapters-iife","kind":"adapter","sha256":"00"})"},
      {{S::ScriptDeploy{"p", "plugin", "00", "code();"}},
       R"({"type":"script.deploy","scriptId":"p","kind":"plugin","sha256":"00","code":"code();"})"},
      {{S::ScriptRevoke{"p"}}, R"({"type":"script.revoke","scriptId":"p"})"},
      {{S::ScriptExec{"r", "s", "k", std::nullopt, Value(nullptr), -3, "*://x/*"}},
       R"({"type":"script.exec","requestId":"r","scriptId":"s","kind":"k","payload":null,"tabId":-3,"urlPattern":"*://x/*"})"},
      {{S::ScriptExec{"r", "s", "k", "x();", std::nullopt, std::nullopt, std::nullopt}},
       R"({"type":"script.exec","requestId":"r","scriptId":"s","kind":"k","code":"x();"})"},
      {{S::TabsCreate{"r", "https://a.example/", true}},
       R"({"type":"tabs.create","requestId":"r","url":"https://a.example/","active":true})"},
      {{S::PagesList{"r"}}, R"({"type":"pages.list","requestId":"r"})"},
      {{S::PagesExtract{"r", -7}}, R"({"type":"pages.extract","requestId":"r","tabId":-7})"},
      {{S::BridgeAck{"sync.result", "j"}}, R"({"type":"bridge.ack","refType":"sync.result","refId":"j"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(write(c.message), c.json);
}

TEST(ClientMessageReader, ReadsEveryType) {
  // The type key comes last, so the reader meets the other fields before it knows which message
  // they belong to. The unknown key extra is skipped together with its nested value.
  auto hello = read_client_message(
      R"({"token":"t","extVersion":"1.2","protocolVersion":1,"capabilities":["zhihu"],"extra":[{}],"type":"hello"})");
  ASSERT_TRUE(hello) << hello.error().message();
  // std::get throws when the body holds another alternative, so this also checks that the type
  // string selected the right message.
  auto& h = std::get<M::Hello>(hello->body);
  EXPECT_EQ(h.token, "t");
  EXPECT_EQ(h.ext_version, "1.2");
  EXPECT_EQ(h.protocol_version, 1u);
  EXPECT_EQ(h.capabilities, std::vector<std::string>{"zhihu"});

  // sha256 and capabilities are both left out. The missing list reads as empty for this message,
  // whereas a hello without capabilities is an error, and a null list is refused here too; the
  // error table below has both cases.
  auto deploy = read_client_message(R"({"type":"script.deployStatus","scriptId":"s","loaded":true})");
  ASSERT_TRUE(deploy);
  auto& d = std::get<M::ScriptDeployStatus>(deploy->body);
  EXPECT_FALSE(d.sha256);
  EXPECT_TRUE(d.capabilities.empty());

  // An explicit null reads as no tab id. The next message carries -1, which must arrive as a
  // signed number and not be taken for an absent one.
  auto tabs = read_client_message(R"({"type":"tabs.result","requestId":"r","ok":false,"tabId":null,"error":"e"})");
  ASSERT_TRUE(tabs);
  EXPECT_FALSE(std::get<M::TabsResult>(tabs->body).tab_id);
  auto tab = read_client_message(R"({"type":"tabs.result","requestId":"r","ok":true,"tabId":-1})");
  ASSERT_TRUE(tab);
  EXPECT_EQ(*std::get<M::TabsResult>(tab->body).tab_id, -1);

  // The second result is an array instead of an object, so its items are matched to fields by
  // position: the sixth, "boom", becomes the error.
  auto sync = read_client_message(
      R"({"type":"sync.result","jobId":"j","results":[{"platform":"a","success":true,"extra":{"k":1}},)"
      R"(["b",false,null,null,null,"boom",null]]})");
  ASSERT_TRUE(sync) << sync.error().message();
  auto& s = std::get<M::SyncResultMsg>(sync->body);
  ASSERT_EQ(s.results.size(), 2u);
  EXPECT_EQ(s.results[0].extra, Value::parse(R"({"k":1})"));
  EXPECT_EQ(s.results[1].error, "boom");

  // Unknown keys are skipped inside list entries as well, here x, and a missing avatar reads as
  // empty.
  auto auth = read_client_message(
      R"({"type":"auth.result","requestId":"r","results":[{"platformId":"a","isAuthenticated":true,"username":"u","x":1}]})");
  ASSERT_TRUE(auth);
  auto& a = std::get<M::AuthResultMsg>(auth->body);
  EXPECT_EQ(a.results[0].username, "u");
  EXPECT_FALSE(a.results[0].avatar);

  auto pages = read_client_message(R"({"type":"pages.listResult","requestId":"r","pages":[]})");
  ASSERT_TRUE(pages);
  EXPECT_TRUE(std::get<M::PagesListResult>(pages->body).pages.empty());

  // Short forms that must still be accepted, such as a script.result with nothing beyond its id
  // and ok. The last text ends in whitespace, which is allowed after the object although other
  // trailing text is an error; it is an ordinary literal because a raw string would not turn \t,
  // \r and \n into control characters.
  for (std::string_view ok :
       {R"({"type":"pong","ts":0})", R"({"type":"script.result","requestId":"r","ok":true})",
        R"({"type":"sync.progress","jobId":"j","platformId":"p","phase":"x","message":"m"})",
        R"({"type":"pages.extractResult","requestId":"r","ok":true})", "{\"type\":\"pong\",\"ts\":1} \t\r\n"}) {
    EXPECT_TRUE(read_client_message(ok)) << ok;
  }
}

TEST(ClientMessageReader, ErrorsNameTheFaultAndItsPosition) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The error for an unknown type lists the accepted names in this fixed order, so adding,
  // renaming or moving a client message type changes the expected text.
  const std::string names =
      "`hello`, `pong`, `sync.progress`, `sync.result`, `auth.result`, `script.deployStatus`, `script.result`, "
      "`tabs.result`, `pages.listResult`, `pages.extractResult`";
  // Columns count from 1. In the first pong text the object fills columns 1 to 22 and the space is
  // 23, so the stray x is reported at 24. A wrong scalar is reported at its last character: 1.5
  // spans columns 21 to 23. A missing field is noticed at the closing brace, and a duplicate at
  // the end of the second key.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"type":"pong","ts":1} x)", "trailing characters at line 1 column 24"},
      {"\"hello\"", "invalid type: string \"hello\", expected internally tagged enum ClientMessage at line 1 column 7"},
      {"[\"pong\",1]", "invalid type: sequence, expected internally tagged enum ClientMessage at line 1 column 1"},
      {R"({"ts":1})", "missing field `type` at line 1 column 8"},
      {R"({"type":"pong","type":"pong","ts":1})", "duplicate field `type` at line 1 column 21"},
      {R"({"type":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
      {R"({"type":"Pong","ts":1})", "unknown variant `Pong`, expected one of " + names + " at line 1 column 14"},
      {R"({"type":"hello","token":"t","extVersion":"1","protocolVersion":1})",
       "missing field `capabilities` at line 1 column 65"},
      {R"({"type":"pong","ts":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 23"},
      {R"({"type":"pong","ts":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 22"},
      {R"({"type":"pong","ts":1,"ts":2})", "duplicate field `ts` at line 1 column 26"},
      {R"({"type":"hello","token":"t","extVersion":"1","protocolVersion":4294967296,"capabilities":[]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 73"},
      {R"({"type":"hello","token":null,"extVersion":"1","protocolVersion":1,"capabilities":[]})",
       "invalid type: null, expected a string at line 1 column 28"},
      {R"({"type":"script.deployStatus","scriptId":"s","loaded":true,"capabilities":null})",
       "invalid type: null, expected a sequence at line 1 column 78"},
      {R"({"type":"script.deployStatus","scriptId":"s","loaded":"yes"})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 59"},
      {R"({"type":"tabs.result","requestId":"r","ok":true,"tabId":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 75"},
      {R"({"type":"pages.listResult","requestId":"r","pages":["x"]})",
       "invalid type: string \"x\", expected struct BridgePageInfo at line 1 column 55"},
      {R"({"type":"auth.result","requestId":"r","results":[null]})",
       "invalid type: null, expected struct AuthPlatformResult at line 1 column 53"},
      {R"({"type":"sync.result","jobId":"j","results":[{"platform":"a","success":true},{"platform":"b"}]})",
       "missing field `success` at line 1 column 93"},
      {R"({"type":"sync.result","jobId":"j","results":[{"platform":"a","platform":"b","success":true}]})",
       "duplicate field `platform` at line 1 column 71"},
  };
  // The large numbers in the table sit one past their limits: 4294967296 is 2^32, one more than a
  // u32 holds, and 9223372036854775808 is 2^63, one more than an i64 holds.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

TEST(ClientMessageReader, NestingBeyond128LevelsIsRefused) {
  // The message object is the first of the 128 levels.
  std::string deep = R"({"type":"pong","ts":1,"x":)" + std::string(127, '[') + std::string(127, ']') + "}";
  // One object and 127 arrays make exactly 128 levels. The value of the unknown key x is thrown
  // away, yet its depth still counts.
  EXPECT_TRUE(read_client_message(deep));
  std::string deeper = R"({"type":"pong","ts":1,"x":)" + std::string(128, '[') + std::string(128, ']') + "}";
  // One more array makes 129 levels. The first 24 characters are exactly the expected words, so
  // whatever follows them is not pinned here.
  EXPECT_EQ(read_error(deeper).substr(0, 24), "recursion limit exceeded");
}

}  // namespace
}  // namespace postwren::bridge::protocol
