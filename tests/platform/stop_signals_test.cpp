#include "platform/shell/stop_signals.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <future>
#include <thread>

namespace postwren::platform::shell {
namespace {

void (*disposition(int signal))(int) {
  struct sigaction now {};
  ::sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

// Each stop signal sent to the process reaches the handler, on the watcher's own
// thread. When the watcher ends, a disposition found before comes back unless it was
// the default action: that one used to come back too, and a stop signal sent while
// the program wound down ended it by the signal.
TEST(StopSignals, EachStopSignalReachesTheHandlerOnItsOwnThread) {
  auto previous = ::signal(SIGHUP, SIG_IGN);
  ASSERT_EQ(disposition(SIGTERM), SIG_DFL);
  std::vector<std::promise<std::thread::id>> seen(3);
  std::vector<int> numbers;
  {
    auto watcher = StopSignals::watch([&](int signal) {
      numbers.push_back(signal);
      seen[numbers.size() - 1].set_value(std::this_thread::get_id());
    });
    ASSERT_TRUE(watcher) << watcher.error();
    EXPECT_FALSE(StopSignals::watch([](int) {}));
    int i = 0;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
      ASSERT_EQ(::kill(::getpid(), signal), 0);
      auto on = seen[i++].get_future();
      ASSERT_EQ(on.wait_for(std::chrono::seconds(10)), std::future_status::ready);
      EXPECT_NE(on.get(), std::this_thread::get_id());
    }
  }
  EXPECT_EQ(numbers, (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
  EXPECT_EQ(disposition(SIGHUP), SIG_IGN);
  // A stop signal now reaches nobody, and the process goes on (raise returns once the
  // signal has been handled).
  EXPECT_NE(disposition(SIGTERM), SIG_DFL);
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_EQ(numbers.size(), 3u);
  ::signal(SIGHUP, previous);
  // Once ended, another watcher may start.
  EXPECT_TRUE(StopSignals::watch([](int) {}));
}

}  // namespace
}  // namespace postwren::platform::shell
