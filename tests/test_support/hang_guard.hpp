// A call that is to end by itself, run so that a hang fails the test at once.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string_view>

#include "test_support/patience.hpp"

namespace postwren::test_support {

// Runs `call` on a thread of its own and returns what it returns. A call that has not
// ended after kHangGuard hangs: the test fails, saying `what`, and the process ends
// there, since the call could not be left to run on. For a call that is to end at one
// time limit of the code under test and not at a longer one (a test sets that one to
// kNever), without asserting how fast it ended.
template <class F>
auto without_hanging(F call, std::string_view what) {
  auto running = std::async(std::launch::async, std::move(call));
  if (running.wait_for(kHangGuard) != std::future_status::ready) {
    ADD_FAILURE() << what << ": still running after " << kHangGuard.count() << " ms";
    std::_Exit(EXIT_FAILURE);
  }
  return running.get();
}

}  // namespace postwren::test_support
