// Cutting the command channel's input into lines, however the reads cut it.
#include "platform/shell/headless/line_splitter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace postwren::platform::shell {
namespace {

// The lines of `input` fed in pieces of `piece` bytes, then what is left.
std::vector<std::string> split(const std::string& input, std::size_t piece) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    splitter.feed(std::string_view(input).substr(at, piece), [&](std::string line) { lines.push_back(line); });
  }
  lines.push_back("rest:" + splitter.take_rest());
  return lines;
}

TEST(LineSplitter, GivesTheSameLinesHoweverTheInputIsCut) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {"rest:"}},
      {"one", {"rest:one"}},
      {"one\n", {"one", "rest:"}},
      {"one\ntwo\n\nthree", {"one", "two", "", "rest:three"}},
      {"\n\n", {"", "", "rest:"}},
      {"crlf\r\nkept\r\n", {"crlf\r", "kept\r", "rest:"}},
      {std::string(200000, 'x') + "\nend", {std::string(200000, 'x'), "rest:end"}},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {1u, 2u, 3u, 7u, 65536u, 1u << 20}) {
      EXPECT_EQ(split(c.input, piece), c.lines) << c.input.substr(0, 20) << " in pieces of " << piece;
    }
  }
}

TEST(LineSplitter, StartsAfreshAfterTheRestIsTaken) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  auto keep = [&](std::string line) { lines.push_back(line); };
  splitter.feed("half", keep);
  EXPECT_EQ(splitter.take_rest(), "half");
  splitter.feed("new\nnext", keep);
  EXPECT_EQ(lines, std::vector<std::string>{"new"});
  EXPECT_EQ(splitter.take_rest(), "next");
  EXPECT_EQ(splitter.take_rest(), "");
}

}  // namespace
}  // namespace postwren::platform::shell
