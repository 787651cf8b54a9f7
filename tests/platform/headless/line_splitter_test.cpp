// Cutting the command channel's input into lines, however the reads cut it.
#include "platform/shell/headless/line_splitter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace postwren::platform::shell {
namespace {

// The lines of `input` fed in pieces of `piece` bytes, each line too long as
// "too long:" and its start, then what is left.
std::vector<std::string> split(const std::string& input, std::size_t piece, std::size_t max_line = 1 << 20) {
  LineSplitter splitter(max_line);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    splitter.feed(
        std::string_view(input).substr(at, piece), [&](std::string line) { lines.push_back(line); },
        [&](std::string_view start) { lines.push_back("too long:" + std::string(start)); });
  }
  lines.push_back("rest:" + splitter.take_rest());
  return lines;
}

constexpr std::size_t kPieces[] = {1, 2, 3, 7, 65536, 1 << 20};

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
    for (std::size_t piece : kPieces) {
      EXPECT_EQ(split(c.input, piece), c.lines) << c.input.substr(0, 20) << " in pieces of " << piece;
    }
  }
}

// A line longer than the bound is handed on with its start as soon as it passes the
// bound, and the rest of it is dropped; the lines after it are whole.
TEST(LineSplitter, ALineLongerThanTheBoundIsCutOffAtItAndTheNextOnesAreWhole) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"12345\n", {"12345", "rest:"}},
      {"123456\nok\n", {"too long:12345", "ok", "rest:"}},
      {"1234567890123\n\nok", {"too long:12345", "", "rest:ok"}},
      {"abc\n123456789", {"abc", "too long:12345", "rest:"}},
      {"123456\n1234567\n", {"too long:12345", "too long:12345", "rest:"}},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : kPieces) {
      EXPECT_EQ(split(c.input, piece, 5), c.lines) << c.input << " in pieces of " << piece;
    }
  }
}

TEST(LineSplitter, StartsAfreshAfterTheRestIsTaken) {
  LineSplitter splitter(1 << 20);
  std::vector<std::string> lines;
  auto keep = [&](std::string line) { lines.push_back(line); };
  auto refuse = [](std::string_view start) { ADD_FAILURE() << "too long: " << start; };
  splitter.feed("half", keep, refuse);
  EXPECT_EQ(splitter.take_rest(), "half");
  splitter.feed("new\nnext", keep, refuse);
  EXPECT_EQ(lines, std::vector<std::string>{"new"});
  EXPECT_EQ(splitter.take_rest(), "next");
  EXPECT_EQ(splitter.take_rest(), "");
}

}  // namespace
}  // namespace postwren::platform::shell
