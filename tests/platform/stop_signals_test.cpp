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
// thread; the dispositions found before come back when the watcher ends.
TEST(StopSignals, EachStopSignalReachesTheHandlerOnItsOwnThread) {
  auto previous = ::signal(SIGHUP, SIG_IGN);
  const auto term = disposition(SIGTERM);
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
  EXPECT_EQ(disposition(SIGTERM), term);
  ::signal(SIGHUP, previous);
  // Once ended, another watcher may start.
  EXPECT_TRUE(StopSignals::watch([](int) {}));
}

}  // namespace
}  // namespace postwren::platform::shell
