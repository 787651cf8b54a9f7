/*
 * Collects the current line in pending_ across calls of feed, and switches to dropping_ when it
 * outgrows max_line_.
 */
#include "platform/shell/headless/line_splitter.hpp"

#include <utility>

namespace postwren::platform::shell {

void LineSplitter::feed(std::string_view bytes, const LineHandler& on_line, const TooLongHandler& on_too_long) {
  while (!bytes.empty()) {
    const std::size_t nl = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, nl);
    bytes.remove_prefix(nl == std::string_view::npos ? bytes.size() : nl + 1);
    // pending_ never exceeds max_line_, so the subtraction cannot wrap. With a bound of 10 and 7
    // bytes held, 3 more fit; of 4, three are kept and the line is reported.
    if (!dropping_ && piece.size() > max_line_ - pending_.size()) {
      pending_.append(piece.substr(0, max_line_ - pending_.size()));
      on_too_long(pending_);
      pending_ = std::string();  // its memory too
      dropping_ = true;
    } else if (!dropping_) {
      pending_.append(piece);
    }
    if (nl == std::string_view::npos) return;
    if (!dropping_) on_line(std::exchange(pending_, std::string()));
    dropping_ = false;
  }
}

std::string LineSplitter::take_rest() {
  dropping_ = false;
  return std::exchange(pending_, std::string());
}

}  // namespace postwren::platform::shell
