// How long tests wait. A test waits for the event it stands for; these bounds only stop
// one that would hang, for a sanitizer build on a busy machine is slow.
#pragma once

#include <chrono>

namespace postwren::test_support {

// A wait for something that is to come: a message, a closed connection, a condition.
inline constexpr std::chrono::milliseconds kHangGuard = std::chrono::seconds(60);
// A time limit of the code under test that no test is to reach: far past kHangGuard, so
// that a test that waits out one limit of the code can tell it apart from this one.
inline constexpr std::chrono::milliseconds kNever = std::chrono::minutes(10);

}  // namespace postwren::test_support
