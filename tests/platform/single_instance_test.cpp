// A later start hands its deep links to the running program over a real Unix socket.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/fs.hpp"
#include "platform/shell/facilities.hpp"
#include "platform/shell/single_instance.hpp"
#include "test_support/eventually.hpp"
#include "test_support/headless_app.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::platform::shell {
namespace {

using test_support::eventually;
using base::fs::UniqueFd;
using namespace std::chrono_literals;

using Handover = std::vector<std::string>;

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
  EXPECT_FALSE(hand_over(socket, {"postwren://nobody-listens"}));

  // A file left by a program that ended is replaced.
  std::ofstream(socket) << "stale";
  Received received;
  auto listener = HandoverListener::listen(socket, received.sink());
  ASSERT_TRUE(listener) << listener.error();
  EXPECT_TRUE(hand_over(socket, {"postwren://open?article=a.md", "postwren://open?article=b.md"}));
  ASSERT_TRUE(eventually([&] { return received.handovers().size() == 1; }));
  // A plain second start hands over no link, and is a hand-over all the same: the
  // running program comes to the front.
  EXPECT_TRUE(hand_over(socket, {}));
  ASSERT_TRUE(eventually([&] { return received.handovers().size() == 2; }));
  EXPECT_EQ(received.handovers(),
            (std::vector<Handover>{{"postwren://open?article=a.md", "postwren://open?article=b.md"}, {}}));

  listener->reset();
  EXPECT_TRUE(eventually([&] { return !hand_over(socket, {"postwren://after-the-end"}); }));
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

// Whether the listener has closed its end of `client` within `limit`.
bool closed_by_listener(const UniqueFd& client, std::chrono::milliseconds limit) {
  pollfd p{client.get(), POLLIN, 0};
  char byte;
  return ::poll(&p, 1, static_cast<int>(limit.count())) == 1 && ::read(client.get(), &byte, 1) == 0;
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
// long as it stayed connected.
TEST_F(HandoverServing, ASilentStartHoldsNoOtherAndIsCutOffAtItsDeadline) {
  auto listener = listen({.client_deadline = 30s});
  ASSERT_TRUE(listener);
  std::vector<UniqueFd> silent;
  for (int i = 0; i < 12; ++i) {
    silent.push_back(connect_to(socket_));
    ASSERT_TRUE(silent.back());
  }
  ASSERT_TRUE(hand_over(socket_, {"postwren://open?article=a.md"}));
  EXPECT_TRUE(eventually([&] { return received_.handovers().size() == 1; }, 10s));
  EXPECT_FALSE(closed_by_listener(silent.front(), 0ms));

  // With a short deadline: a silent start is closed and is no hand-over (it would bring
  // the window forward); one cut short gives its whole lines.
  listener.reset();
  listener = listen({.client_deadline = 200ms});
  ASSERT_TRUE(listener);
  auto slow = connect_to(socket_);
  ASSERT_TRUE(base::fs::write_all(slow.get(), "postwren://b\npostwren://cut-"));
  auto mute = connect_to(socket_);
  EXPECT_TRUE(closed_by_listener(mute, 10s));
  EXPECT_TRUE(closed_by_listener(slow, 10s));
  EXPECT_TRUE(eventually([&] { return received_.handovers().size() == 2; }, 10s));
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
  EXPECT_TRUE(eventually([&] { return hand_over(socket_, {"postwren://after-the-failure"}); }, 10s));
  EXPECT_TRUE(eventually([&] { return received_.handovers().size() == 1; }, 10s));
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
  ASSERT_TRUE(hand_over(socket, {"postwren://x"}));
  EXPECT_TRUE(eventually([&] { auto h = watch.lock(); return h && *h == 1; }, 10s));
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
