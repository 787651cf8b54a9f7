// One desktop program per session: the first start listens on a Unix socket in the
// runtime folder; a later start hands its deep-link URLs over that socket (one a
// line) and ends.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace postwren::platform::shell {

// True when a running program took `urls` at `socket`; false when none listens there.
bool hand_over(const std::filesystem::path& socket, const std::vector<std::string>& urls);

class HandoverListener {
 public:
  // Listens at `socket` (a file left by an ended program is replaced) and passes each
  // hand-over to `on_handover`, on a thread of its own: the lines a later start sent,
  // none when it had no links (a second start all the same).
  static std::expected<std::unique_ptr<HandoverListener>, std::string> listen(
      const std::filesystem::path& socket, std::function<void(std::vector<std::string> urls)> on_handover);
  // Stops listening.
  ~HandoverListener();

 private:
  HandoverListener() = default;
  int fd_ = -1;
};

}  // namespace postwren::platform::shell
