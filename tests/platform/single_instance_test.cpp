// A later start hands its deep links to the running program over a real Unix socket.
#include "platform/shell/single_instance.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "base/fs.hpp"
#include "platform/shell/facilities.hpp"
#include "test_support/eventually.hpp"
#include "test_support/hang_guard.hpp"
#include "test_support/headless_app.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/unix_listener.hpp"

namespace postwren::platform::shell {
namespace {

using base::fs::UniqueFd;
using test_support::eventually;
using namespace std::chrono_literals;

using Handover = std::vector<std::string>;

// How a hand-over ended: "taken", "nobody" (nobody listens), or "error: " and its text.
std::string handed(const std::filesystem::path& socket, const Handover& urls,
                   std::chrono::milliseconds limit = test_support::kHangGuard) {
  auto outcome = hand_over(socket, urls, limit);
  if (!outcome) return "error: " + outcome.error();
  return *outcome ? "taken" : "nobody";
}

// Removes a socket's folder in one step: removed entry by entry, the folder could be
// given a new socket by the listener before it is empty, and then stay.
void remove_folder(const std::filesystem::path& folder) {
  const auto aside = folder.parent_path() / "removed";
  std::filesystem::rename(folder, aside);
  std::filesystem::remove_all(aside);
}

class Received {
 public:
  std::function<void(Handover)> sink() {
    return [this](Handover urls) {
      std::lock_guard lock(mutex_);
      handovers_.push_back(std::move(urls));
    };
  }
  std::vector<Handover> handovers() const {
    std::lock_guard lock(mutex_);
    return handovers_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Handover> handovers_;
};

TEST(SingleInstance, ALaterStartHandsItsLinksToTheRunningProgram) {
  test_support::TempDir dir;
  const auto socket = dir.path() / "instance.sock";
  EXPECT_EQ(handed(socket, {"postwren://nobody-listens"}), "nobody");

  // A file left by a program that ended is replaced.
  std::ofstream(socket) << "stale";
  EXPECT_EQ(handed(socket, {"postwren://nobody-listens"}), "nobody");
  Received received;
  auto listener = HandoverListener::listen(socket, received.sink());
  ASSERT_TRUE(listener) << listener.error();
  EXPECT_EQ(handed(socket, {"postwren://open?article=a.md", "postwren://open?article=b.md"}), "taken");
  ASSERT_TRUE(eventually([&] { return received.handovers().size() == 1; }));
  // A plain second start hands over no link, and is a hand-over all the same: the
  // running program comes to the front.
  EXPECT_EQ(handed(socket, {}), "taken");
  ASSERT_TRUE(eventually([&] { return received.handovers().size() == 2; }));
  EXPECT_EQ(received.handovers(),
            (std::vector<Handover>{{"postwren://open?article=a.md", "postwren://open?article=b.md"}, {}}));

  listener->reset();
  EXPECT_TRUE(eventually([&] { return handed(socket, {"postwren://after-the-end"}) == "nobody"; }));
}

// A program that listens but takes nothing used to be handed over to all the same
// (a stopped one: the later start ended as if it had been taken), or held the later
// start in connect for as long as it took nothing (its backlog full). The later start
// now fails within its limit and says so.
TEST(SingleInstance, AStartThatIsNotAnsweredInTimeFailsAndSaysSo) {
  test_support::TempDir dir;
  const auto socket = dir.path() / "instance.sock";
  const std::string unanswered = "error: the program listening at " + socket.string() + " did not answer within 300 ms";
  struct Case {
    std::string name;
    std::function<std::vector<UniqueFd>()> prepare;  // what stays open during the hand-over
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"stopped, its backlog with room",
       [&] {
         std::vector<UniqueFd> held;
         held.push_back(test_support::listen_without_accepting(socket, 4));
         return held;
       },
       unanswered},
      {"stopped, its backlog full",
       [&] {
         std::vector<UniqueFd> held;
         held.push_back(test_support::listen_without_accepting(socket, 0));
         for (auto& waiting : test_support::fill_backlog(socket)) held.push_back(std::move(waiting));
         return held;
       },
       unanswered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(socket);
    const auto held = c.prepare();
    ASSERT_TRUE(held.front());
    EXPECT_EQ(test_support::without_hanging([&] { return handed(socket, {"postwren://a"}, 300ms); }, c.name),
              c.outcome);
  }

  // A program that closes the connection without its answer took nothing either.
  std::filesystem::remove(socket);
  const auto listening = test_support::listen_without_accepting(socket, 4);
  std::thread closing([&] {
    UniqueFd client(::accept(listening.get(), nullptr, nullptr));
    char byte;
    while (::read(client.get(), &byte, 1) > 0) {
    }
  });
  EXPECT_EQ(handed(socket, {"postwren://a"}),
            "error: the program listening at " + socket.string() + " closed the connection without answering");
  closing.join();
}

// Removing the socket's file (or its folder) left the listener deaf: the next start
// found nobody and ran as a second program on the same data.
TEST(SingleInstance, ARemovedSocketFileIsMadeAnew) {
  test_support::TempDir dir;
  const auto folder = dir.path() / "run";
  const auto socket = folder / "instance.sock";
  Received received;
  auto listener = HandoverListener::listen(socket, received.sink());
  ASSERT_TRUE(listener) << listener.error();
  const std::vector<std::pair<std::string, std::function<void()>>> removals = {
      {"the file", [&] { std::filesystem::remove(socket); }},
      {"its folder", [&] { remove_folder(folder); }},
  };
  for (const auto& [what, remove] : removals) {
    SCOPED_TRACE(what);
    remove();
    EXPECT_TRUE(eventually([&] { return handed(socket, {"postwren://" + what}) == "taken"; }));
  }
  ASSERT_TRUE(eventually([&] { return received.handovers().size() == 2; }));
  EXPECT_EQ(received.handovers(), (std::vector<Handover>{{"postwren://the file"}, {"postwren://its folder"}}));

  // A file of someone else's put in its place is left alone.
  std::ofstream(folder / "other") << "another program's";
  std::filesystem::rename(folder / "other", socket);
  EXPECT_EQ(handed(socket, {"postwren://x"}), "nobody");
  std::this_thread::sleep_for(500ms);  // time for the listener to notice, were it to take the place back
  EXPECT_EQ(handed(socket, {"postwren://x"}), "nobody");
  EXPECT_EQ(received.handovers().size(), 2u);
}

// A socket path longer than a socket address holds (a long runtime folder) left the
// first program without a listener, and a later start found nobody there and ran as a
// second program. Such a socket is now bound and reached through its folder, also
// once the folder is made anew.
TEST(SingleInstance, ASocketPathTooLongForAnAddressIsReachedThroughItsFolder) {
  test_support::TempDir dir;
  const auto folder = dir.path() / std::string(120, 'r');
  const auto socket = folder / "instance.sock";
  ASSERT_GE(socket.native().size(), sizeof(sockaddr_un{}.sun_path));
  EXPECT_EQ(handed(socket, {"postwren://no-folder-yet"}), "nobody");
  Received received;
  auto listener = HandoverListener::listen(socket, received.sink());
  ASSERT_TRUE(listener) << listener.error();
  EXPECT_TRUE(std::filesystem::is_socket(socket));
  EXPECT_EQ(handed(socket, {"postwren://open?article=a.md"}), "taken");
  remove_folder(folder);
  EXPECT_TRUE(eventually([&] { return handed(socket, {"postwren://a-new-folder"}) == "taken"; }));
  ASSERT_TRUE(eventually([&] { return received.handovers().size() == 2; }));
  EXPECT_EQ(received.handovers(),
            (std::vector<Handover>{{"postwren://open?article=a.md"}, {"postwren://a-new-folder"}}));

  listener->reset();
  EXPECT_EQ(handed(socket, {"postwren://after-the-end"}), "nobody");
}

// A connection to the listener, as a later start makes one, that sends only what it is
// told to.
UniqueFd connect_to(const std::filesystem::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket.c_str());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return UniqueFd();
  return fd;
}

// What the listener sent on `client` before it closed its end, or nothing when it
// did not close it within `limit`.
std::optional<std::string> sent_before_closing(const UniqueFd& client, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string sent;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{client.get(), POLLIN, 0};
    if (left.count() < 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return std::nullopt;
    char chunk[64];
    const ssize_t n = ::read(client.get(), chunk, sizeof chunk);
    if (n <= 0) return sent;
    sent.append(chunk, static_cast<std::size_t>(n));
  }
}

// A listener at a socket of the test's own, with what it was handed.
class HandoverServing : public ::testing::Test {
 protected:
  std::unique_ptr<HandoverListener> listen(HandoverListenerOptions options) {
    auto listener = HandoverListener::listen(socket_, received_.sink(), options);
    EXPECT_TRUE(listener) << listener.error();
    return listener ? std::move(*listener) : nullptr;
  }

  test_support::TempDir dir_;
  const std::filesystem::path socket_ = dir_.path() / "instance.sock";
  Received received_;
};

// One later start that connected and sent nothing held every start after it for as
// long as it stayed connected. Their deadline is far past the hand-over's wait, so only
// a listener that serves the others beside them answers it.
TEST_F(HandoverServing, ASilentStartHoldsNoOtherAndIsCutOffAtItsDeadline) {
  auto listener = listen({.client_deadline = test_support::kNever});
  ASSERT_TRUE(listener);
  std::vector<UniqueFd> silent;
  for (int i = 0; i < 12; ++i) {
    silent.push_back(connect_to(socket_));
    ASSERT_TRUE(silent.back());
  }
  ASSERT_EQ(handed(socket_, {"postwren://open?article=a.md"}), "taken");
  EXPECT_TRUE(eventually([&] { return received_.handovers().size() == 1; }));
  EXPECT_FALSE(sent_before_closing(silent.front(), 0ms));

  // With a short deadline: a silent start is closed and is no hand-over (it would bring
  // the window forward); one cut short gives its whole lines.
  listener.reset();
  listener = listen({.client_deadline = 200ms});
  ASSERT_TRUE(listener);
  auto slow = connect_to(socket_);
  ASSERT_TRUE(base::fs::write_all(slow.get(), "postwren://b\npostwren://cut-"));
  auto mute = connect_to(socket_);
  EXPECT_EQ(sent_before_closing(mute, test_support::kHangGuard), "");
  EXPECT_EQ(sent_before_closing(slow, test_support::kHangGuard), "ok\n");
  EXPECT_TRUE(eventually([&] { return received_.handovers().size() == 2; }));
  EXPECT_EQ(received_.handovers(), (std::vector<Handover>{{"postwren://open?article=a.md"}, {"postwren://b"}}));
}

// The listening socket of this process that is bound to `socket`.
int listening_descriptor(const std::filesystem::path& socket) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_un address{};
    socklen_t length = sizeof address;
    int listening = 0;
    socklen_t flag_length = sizeof listening;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.sun_family == AF_UNIX &&
        socket == address.sun_path && ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_length) == 0 &&
        listening == 1) {
      return fd;
    }
  }
  return -1;
}

// The socket failing used to end the listener for good: every later start then
// found nobody there and started a second program.
TEST_F(HandoverServing, AListenerWhoseSocketFailsListensAgain) {
  auto listener = listen({.retry_pause = 50ms});
  ASSERT_TRUE(listener);
  const int fd = listening_descriptor(socket_);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::shutdown(fd, SHUT_RDWR), 0);
  EXPECT_TRUE(eventually([&] { return handed(socket_, {"postwren://after-the-failure"}) == "taken"; }));
  EXPECT_TRUE(eventually([&] { return received_.handovers().size() == 1; }));
  EXPECT_EQ(received_.handovers(), std::vector<Handover>{{"postwren://after-the-failure"}});
}

// The listener's thread used to run on, detached, after the listener was gone, with
// the callback and what it holds (the shell).
TEST(SingleInstance, TheCallbackGoesWithTheListener) {
  test_support::TempDir dir;
  const auto socket = dir.path() / "instance.sock";
  auto held = std::make_shared<std::atomic<int>>(0);
  std::weak_ptr<std::atomic<int>> watch = held;
  auto listener = HandoverListener::listen(socket, [held](Handover) { ++*held; });
  held.reset();
  ASSERT_TRUE(listener) << listener.error();
  ASSERT_EQ(handed(socket, {"postwren://x"}), "taken");
  EXPECT_TRUE(eventually([&] {
    auto h = watch.lock();
    return h && *h == 1;
  }));
  listener->reset();
  EXPECT_TRUE(watch.expired());
}

TEST(SingleInstance, OnlyLinksOfTheContextsSchemesAreHandedOver) {
  auto context = test_support::test_context();
  EXPECT_TRUE(DeepLinkFacility::links_in(context, {"postwren://a"}).empty());  // no deep-link settings
  context.config.plugins.emplace("deep-link", Value{{"desktop", {{"schemes", {"postwren", 7}}}}});
  EXPECT_EQ(DeepLinkFacility::links_in(context, {"postwren://a", "notes.md", "other://b", "postwren:c", "postwren://"}),
            (std::vector<std::string>{"postwren://a", "postwren://"}));
}

}  // namespace
}  // namespace postwren::platform::shell
