// The stop signals (SIGTERM, SIGINT, SIGHUP) through `postwren --headless`: they end
// the program as File › Quit does, with nobody to ask.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>

#include "app/headless_channel.hpp"

namespace postwren {
namespace {

using Json = nlohmann::ordered_json;
using test_support::HeadlessProcess;

class StopSignal : public test_support::HeadlessChannelTest, public ::testing::WithParamInterface<int> {};

// A stop signal tells the page (the channel) that the program ends with nobody to ask,
// waits for its answer at most the unattended bound (1500 ms, not the 5000 ms of a
// question someone answers: the log says which bound passed), and ends the program
// with code 0 after the exit handling, as File › Quit does.
TEST_P(StopSignal, EndsTheProgramAsQuitDoesWithNobodyToAsk) {
  write_settings();
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "the page answers" : "the page never answers");
    HeadlessProcess p(env(), program_args(), kProgram);
    ASSERT_TRUE(p.read_until("backend-ready"));
    ASSERT_EQ(call(p, 1, "guard_window_close", {{"guarded", true}}), (Json{{"id", 1}, {"ok", nullptr}}));
    ASSERT_EQ(::kill(p.pid(), GetParam()), 0);
    const auto told = p.read_until("window:close-requested");
    ASSERT_TRUE(told);
    const Json request = Json::parse(*told)["payload"];
    EXPECT_EQ(request["reason"], "quit");
    EXPECT_EQ(request["unattended"], true);
    if (answered) {
      // Asking holds nothing here: there is nobody to ask.
      call(p, 2, "answer_close_request", {{"requestId", request["requestId"]}, {"answer", "asking"}});
      call(p, 3, "answer_close_request", {{"requestId", request["requestId"]}, {"answer", "cancel"}});
    }
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_TRUE(p.wait_for_stderr("stop signal " + std::to_string(GetParam()) + ": quitting with nobody to ask"));
    if (!answered) {
      EXPECT_TRUE(p.wait_for_stderr("close request " + request["requestId"].dump() +
                                    ": no answer from a page within 1500 ms; going on without it"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(TermIntHup, StopSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

class StopSignalBurst : public test_support::HeadlessChannelTest {};

// A burst of SIGTERMs kept up until the program has ended: the first one starts the
// exit, the others change nothing, and the program ends with code 0. The signals used
// to get their default action back while the program wound down, and one that came
// then ended it by the signal.
TEST_F(StopSignalBurst, EndsTheProgramWithCodeZero) {
  write_settings();
  HeadlessProcess p(env(), program_args(), kProgram);
  ASSERT_TRUE(p.read_until("backend-ready"));
  // The program is reaped only once the burst is over, so its process id stays its own
  // for as long as the burst lasts.
  const auto ended = [pid = p.pid()] {
    siginfo_t info{};
    return ::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
  };
  std::size_t sent = 0;
  const auto hang = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ended() && std::chrono::steady_clock::now() < hang) {
    if (::kill(p.pid(), SIGTERM) == 0) ++sent;
  }
  EXPECT_GT(sent, 1u);
  EXPECT_EQ(p.wait_exit(), 0) << sent << " signals sent\n" << p.stderr_text().substr(0, 2000);
}

}  // namespace
}  // namespace postwren
