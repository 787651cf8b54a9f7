// What is read of a request message before it is parsed: its id as the request wrote it.
#include "platform/shell/request_message.hpp"

#include <gtest/gtest.h>

namespace postwren::platform::shell {
namespace {

TEST(WrittenId, TheTextOfTheTopLevelIdMember) {
  struct Case {
    std::string request;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {R"({"id":7,"cmd":"x"})", "7"},
      {R"({"cmd":"x","id":123456789012345678901234567890})", "123456789012345678901234567890"},
      {R"({"id":-0,"cmd":"x"})", "-0"},
      {R"({ "id" : 1.50e+2 , "cmd":"x"})", "1.50e+2"},
      {R"({"id":"a\"}b","cmd":"x"})", R"("a\"}b")"},
      {R"({"id":"\u0041"})", R"("\u0041")"},
      {R"({"id":{"k":[1, {"id":2}], "s":"]}"},"cmd":"x"})", R"({"k":[1, {"id":2}], "s":"]}"})"},
      {R"({"id":null})", "null"},
      {R"({"id":true})", "true"},
      // Escapes in the key name it too; of two ids the last counts, as in the parsed request.
      {R"({"\u0069d":5})", "5"},
      {R"({"id":1,"id":2})", "2"},
      // Members deeper down are not the request's id.
      {R"({"args":{"id":3},"cmd":"x"})", std::nullopt},
      {R"({"args":["id",4],"cmd":"x"})", std::nullopt},
      {R"({"idx":1})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([1])", std::nullopt},
  };
  for (const auto& c : cases) {
    auto id = written_id(c.request);
    EXPECT_EQ(id ? std::optional<std::string>(*id) : std::nullopt, c.id) << c.request;
  }
}

TEST(WrittenId, ReadFromRequestsThatDoNotParse) {
  struct Case {
    std::string request;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      // A number out of range elsewhere, before or after the id.
      {R"({"id": 900, "cmd": "get_settings", "args": {"x": 1e999}})", "900"},
      {R"({"args": {"x": 1e999, "s": "\"}"}, "id": "a"})", R"("a")"},
      // A syntax error after the id, or a missing comma before it.
      {R"({"id": 5, "cmd": })", "5"},
      {R"({"id": [1, {"k": "v"}], "cmd")", R"([1, {"k": "v"}])"},
      {R"({"cmd": "x" "id": 6})", std::nullopt},
      // The id's own text is no JSON value.
      {R"({"id": 12abc, "cmd": "x"})", std::nullopt},
      {R"({"id": 1e999, "cmd": "x"})", std::nullopt},
      {R"({"id": [1, 2}, "cmd": "x"})", std::nullopt},
      {R"({"id": "open)", std::nullopt},
      {R"({"id": 1, "id": 1e999})", std::nullopt},
      {R"(not json)", std::nullopt},
      {R"({)", std::nullopt},
  };
  for (const auto& c : cases) {
    auto id = written_id(c.request);
    EXPECT_EQ(id ? std::optional<std::string>(*id) : std::nullopt, c.id) << c.request;
  }
}

}  // namespace
}  // namespace postwren::platform::shell
