// A later start hands its deep links to the running program over a real Unix socket.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "platform/shell/facilities.hpp"
#include "platform/shell/single_instance.hpp"
#include "test_support/eventually.hpp"
#include "test_support/headless_app.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::platform::shell {
namespace {

using test_support::eventually;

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

TEST(SingleInstance, OnlyLinksOfTheContextsSchemesAreHandedOver) {
  auto context = test_support::test_context();
  EXPECT_TRUE(DeepLinkFacility::links_in(context, {"postwren://a"}).empty());  // no deep-link settings
  context.config.plugins.emplace("deep-link", Value{{"desktop", {{"schemes", {"postwren", 7}}}}});
  EXPECT_EQ(DeepLinkFacility::links_in(context, {"postwren://a", "notes.md", "other://b", "postwren:c", "postwren://"}),
            (std::vector<std::string>{"postwren://a", "postwren://"}));
}

}  // namespace
}  // namespace postwren::platform::shell
