// Tasks of one sequence run one at a time in the order given; everything else runs
// beside them.
#include "base/blocking_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "test_support/patience.hpp"

namespace postwren::base::blocking_pool {
namespace {

using namespace std::chrono_literals;

TEST(Sequence, RunsItsTasksOneAtATimeInTheOrderGiven) {
  constexpr int kTasks = 200;
  struct Seen {
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::promise<void> done;
  };
  auto seen = std::make_shared<Seen>();
  Sequence sequence;
  for (int i = 0; i < kTasks; ++i) {
    sequence.spawn([seen, i] {
      if (++seen->running > 1) seen->overlapped = true;
      std::this_thread::sleep_for(std::chrono::microseconds(i % 7 * 50));
      {
        std::lock_guard lock(seen->mutex);
        seen->order.push_back(i);
      }
      --seen->running;
      if (i == 2) throw std::runtime_error("a failing task ends only itself");
      if (i == kTasks - 1) seen->done.set_value();
    });
  }
  ASSERT_EQ(seen->done.get_future().wait_for(test_support::kHangGuard), std::future_status::ready);
  std::vector<int> expected(kTasks);
  for (int i = 0; i < kTasks; ++i) expected[i] = i;
  std::lock_guard lock(seen->mutex);
  EXPECT_EQ(seen->order, expected);
  EXPECT_FALSE(seen->overlapped);
}

// A task of a sequence that waits for a task of another sequence, and for one spawned
// on its own, is not held up by them, nor they by it.
TEST(Sequence, OtherSequencesAndPlainTasksRunBesideIt) {
  struct Signals {
    std::promise<void> from_second, from_plain, first_done;
  };
  auto signals = std::make_shared<Signals>();
  Sequence first, second;
  first.spawn([signals] {
    if (signals->from_second.get_future().wait_for(test_support::kHangGuard) == std::future_status::ready &&
        signals->from_plain.get_future().wait_for(test_support::kHangGuard) == std::future_status::ready) {
      signals->first_done.set_value();
    }
  });
  second.spawn([signals] { signals->from_second.set_value(); });
  spawn([signals] { signals->from_plain.set_value(); });
  EXPECT_EQ(signals->first_done.get_future().wait_for(test_support::kHangGuard), std::future_status::ready);
}

}  // namespace
}  // namespace postwren::base::blocking_pool
