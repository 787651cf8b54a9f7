// Polling for a condition that another thread or process brings about.
#pragma once

#include <chrono>
#include <thread>

#include "test_support/patience.hpp"

namespace postwren::test_support {

// Polls `condition` until it holds or `limit` passes. The limit only stops a test that
// would hang: a busy machine may take long to bring the condition about.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = kHangGuard) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Polls `condition` until it holds, for as long as the work that brings it about goes
// on: `steps` counts what that work did so far, and only kHangGuard without a new step
// ends the wait. For long work, whose whole a busy machine stretches past any bound.
template <class F, class S>
bool eventually_while_stepping(F condition, S steps) {
  auto last = steps();
  auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (!condition()) {
    if (auto now_at = steps(); now_at != last) {
      last = now_at;
      deadline = std::chrono::steady_clock::now() + kHangGuard;
    } else if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace postwren::test_support
