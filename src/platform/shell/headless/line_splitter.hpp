// Cuts a byte stream into lines at "\n", however the stream arrives in reads, and
// holds no more of a line than a line may have. Each byte is searched once, so a line
// costs time linear in its length, whatever its length and however many reads bring it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace postwren::platform::shell {

class LineSplitter {
 public:
  // Called with each line, without its "\n".
  using LineHandler = std::function<void(std::string line)>;
  // Called once for a line longer than the bound, as soon as it is: with its first
  // `max_line` bytes. The rest of that line is dropped as it comes.
  using TooLongHandler = std::function<void(std::string_view start)>;

  explicit LineSplitter(std::size_t max_line) : max_line_(max_line) {}

  // Adds `bytes` and hands on each line they complete, or each line they make too long.
  void feed(std::string_view bytes, const LineHandler& on_line, const TooLongHandler& on_too_long);
  // The bytes after the last "\n" (the last line of a stream that does not end with
  // one; nothing when that line was too long); the splitter is empty afterwards.
  std::string take_rest();

 private:
  const std::size_t max_line_;
  // The line so far, which holds no "\n".
  std::string pending_;
  // The line so far was too long: its bytes are dropped up to its "\n".
  bool dropping_ = false;
};

}  // namespace postwren::platform::shell
