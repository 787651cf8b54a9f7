#include "platform/shell/headless/line_splitter.hpp"

#include <utility>

namespace postwren::platform::shell {

void LineSplitter::feed(std::string_view bytes, const std::function<void(std::string)>& on_line) {
  pending_.append(bytes);
  std::size_t start = 0;
  for (auto nl = pending_.find('\n', searched_); nl != std::string::npos; nl = pending_.find('\n', start)) {
    on_line(pending_.substr(start, nl - start));
    start = nl + 1;
  }
  // What stays is a tail of the new bytes, or all of the pending line.
  pending_.erase(0, start);
  searched_ = pending_.size();
}

std::string LineSplitter::take_rest() {
  searched_ = 0;
  return std::exchange(pending_, std::string());
}

}  // namespace postwren::platform::shell
