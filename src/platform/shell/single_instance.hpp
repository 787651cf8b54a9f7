// One desktop program per session: the first start listens on a Unix socket in the
// runtime folder; a later start hands its deep-link URLs over that socket (one a
// line, then the end of its sending) and ends once the running program has answered
// "ok".
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace postwren::platform::shell {

// True when a running program took `urls` at `socket`; false when none listens there.
// A program that listens but does not take them within `limit` (stopped, hung, or
// with its backlog full) fails the hand-over with a text that says so: the caller
// must not start a second program then. A path longer than a socket address holds is
// reached through its folder (see listen), as the listener there was made.
std::expected<bool, std::string> hand_over(const std::filesystem::path& socket, const std::vector<std::string>& urls,
                                           std::chrono::milliseconds limit = std::chrono::seconds(2));

struct HandoverListenerOptions {
  // How long one later start may take to send its lines; one that takes longer (or
  // sends nothing) is cut off, and what it sent in whole lines is taken.
  std::chrono::milliseconds client_deadline = std::chrono::seconds(2);
  // The wait before listening again when the socket failed, and before accepting
  // again when the process ran out of descriptors.
  std::chrono::milliseconds retry_pause = std::chrono::milliseconds(500);
};

class HandoverListener {
 public:
  // Listens at `socket` (a file left by an ended program is replaced; a path longer
  // than a socket address holds is bound through its folder, named as
  // /proc/self/fd/N, so the file is where its path says) and passes each
  // hand-over to `on_handover`, on a thread of its own (so `on_handover` must not wait
  // for the thread that destroys the listener): the lines a later start sent, none when
  // it had no links (a second start all the same). A start cut off at its deadline
  // counts only when it sent whole lines; each one taken is answered "ok". Several
  // later starts are served at once. When the socket fails, or its file is removed
  // (nothing in its place), the listener makes it anew at the same path.
  static std::expected<std::unique_ptr<HandoverListener>, std::string> listen(
      const std::filesystem::path& socket, std::function<void(std::vector<std::string> urls)> on_handover,
      HandoverListenerOptions options = {});

  // Stops listening and waits for the listener's thread: once it returns,
  // `on_handover` is never called again and has been destroyed.
  ~HandoverListener();

 private:
  class Server;
  explicit HandoverListener(std::unique_ptr<Server> server);
  std::unique_ptr<Server> server_;
};

}  // namespace postwren::platform::shell
