// Cuts a byte stream into lines at "\n", however the stream arrives in reads. Each
// byte is searched once, so a line costs time linear in its length, whatever its
// length and however many reads bring it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace postwren::platform::shell {

class LineSplitter {
 public:
  // Adds `bytes` and calls `on_line` with each line they complete, without its "\n".
  void feed(std::string_view bytes, const std::function<void(std::string)>& on_line);
  // The bytes after the last "\n" (the last line of a stream that does not end with
  // one); the splitter is empty afterwards.
  std::string take_rest();

 private:
  std::string pending_;
  // The first `searched_` bytes of `pending_` hold no "\n".
  std::size_t searched_ = 0;
};

}  // namespace postwren::platform::shell
