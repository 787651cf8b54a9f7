/*
 * Checks that a value behind a lock becomes unreachable once an exception unwinds through a held
 * guard, and that other exceptions leave it usable. The result of lock() holds either a guard or
 * an error, hence the double dereference to reach the value.
 */
#include "base/poisonable.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace postwren::base {
namespace {

TEST(Poisonable, ExceptionInsideALockPoisonsItForGood) {
  Poisonable<int> value(1);
  {
    auto guard = value.lock();
    ASSERT_TRUE(guard);
    **guard = 2;
  }
  EXPECT_THROW(
      {
        auto guard = value.lock();
        **guard = 3;
        throw std::runtime_error("task failed");
      },
      std::runtime_error);
  // Locking twice shows that a refused attempt does not clear the poison.
  for (int i = 0; i < 2; ++i) {
    auto again = value.lock();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "poisoned lock: another task failed inside");
  }
  EXPECT_TRUE(value.is_poisoned());
}

TEST(Poisonable, ExceptionsOutsideTheGuardDoNotPoison) {
  Poisonable<int> value(0);
  try {
    throw std::runtime_error("unrelated");
  } catch (...) {
    // Locking while an exception is being handled (not unwinding) is fine.
    auto guard = value.lock();
    ASSERT_TRUE(guard);
  }
  EXPECT_FALSE(value.is_poisoned());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // The temporary guard lasts to the end of the statement, so the whole increment is locked; a
      // lost update would leave less than 4 * 1000.
      for (int i = 0; i < 1000; ++i) ++**value.lock();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(**value.lock(), 4000);
}

}  // namespace
}  // namespace postwren::base
