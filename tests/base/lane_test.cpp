// Turns of a lane run one at a time in the order they were taken; a call that waits
// for the lane waits for the turns taken before it, and for no later one.
#include "base/lane.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "test_support/eventually.hpp"

namespace postwren::base {
namespace {

using namespace std::chrono_literals;

// What the tasks of a test did, in the order they did it.
struct Log {
  std::mutex mutex;
  std::vector<std::string> entries;
  void add(std::string entry) {
    std::lock_guard lock(mutex);
    entries.push_back(std::move(entry));
  }
  std::vector<std::string> all() {
    std::lock_guard lock(mutex);
    return entries;
  }
};

TEST(Lane, TurnsRunOneAtATimeInTheOrderTaken) {
  Lane lane;
  EXPECT_TRUE(lane.idle());
  auto log = std::make_shared<Log>();
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  lane.take_turn([log, open] {
    open.wait();
    log->add("first");
  });
  lane.take_turn([log] {
    log->add("second");
    throw std::runtime_error("a failing turn ends all the same");
  });
  std::promise<void> last;
  lane.take_turn([log, &last] {
    log->add("third");
    last.set_value();
  });
  EXPECT_EQ(lane.taken(), 3u);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(lane.idle());
  EXPECT_TRUE(log->all().empty());  // held by the first turn
  gate.set_value();
  ASSERT_EQ(last.get_future().wait_for(test_support::kHangGuard), std::future_status::ready);
  EXPECT_EQ(log->all(), (std::vector<std::string>{"first", "second", "third"}));
  // The last turn ends right after its task.
  EXPECT_TRUE(test_support::eventually([&] { return lane.idle(); }));
}

TEST(Lane, AFollowerWaitsForTheTurnsTakenBeforeItOnly) {
  Lane lane;
  auto log = std::make_shared<Log>();
  std::promise<void> first_gate, second_gate;
  std::shared_future<void> first_open = first_gate.get_future().share();
  std::shared_future<void> second_open = second_gate.get_future().share();
  lane.take_turn([log, first_open] {
    first_open.wait();
    log->add("first turn");
  });
  std::promise<void> followed;
  lane.after(lane.taken(), [log, &followed] {
    log->add("follower");
    followed.set_value();
  });
  lane.take_turn([log, second_open] {
    second_open.wait();
    log->add("second turn");
  });
  auto follower_ran = followed.get_future();
  EXPECT_EQ(follower_ran.wait_for(20ms), std::future_status::timeout);
  first_gate.set_value();
  // The second turn, taken after the follower came, does not hold it back.
  ASSERT_EQ(follower_ran.wait_for(test_support::kHangGuard), std::future_status::ready);
  EXPECT_EQ(log->all(), (std::vector<std::string>{"first turn", "follower"}));
  second_gate.set_value();

  // With every earlier turn ended, a follower runs at once.
  Lane quiet;
  std::promise<void> at_once;
  quiet.after(quiet.taken(), [&at_once] { at_once.set_value(); });
  EXPECT_EQ(at_once.get_future().wait_for(test_support::kHangGuard), std::future_status::ready);
}

TEST(Lane, ACallerWaitsForItsTaskInItsTurn) {
  Lane lane;
  auto order = std::make_shared<std::vector<int>>();  // written only by the lane's turns
  for (int i = 0; i < 3; ++i) {
    lane.take_turn([order, i] {
      std::this_thread::sleep_for(2ms);
      order->push_back(i);
    });
  }
  lane.run_and_wait([&] { order->push_back(3); });
  EXPECT_EQ(*order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_THROW(lane.run_and_wait([] { throw std::runtime_error("its own failure"); }), std::runtime_error);
  lane.run_and_wait([&] { order->push_back(4); });
  EXPECT_EQ(order->back(), 4);
}

}  // namespace
}  // namespace postwren::base
