// A fixture whose tests talk to one running `postwren --headless`: started once the
// test's own files are in place, its bridge on a port the system picked, and expected
// to exit cleanly when its input ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/headless_channel.hpp"
#include "test_support/eventually.hpp"

namespace postwren::test_support {

class RunningProgramTest : public HeadlessChannelTest {
 protected:
  // Writes the settings; a subclass writes what else the program reads, then calls
  // start().
  void SetUp() override {
    HeadlessChannelTest::SetUp();
    write_settings();
  }
  void TearDown() override {
    if (!process_) return;  // the set-up failed before the start
    process_->close_input();
    EXPECT_EQ(process_->wait_exit(), 0);
  }

  // Starts the program, with `more_env` added to its environment, and waits until it
  // is ready and its bridge listens.
  void start(std::vector<std::string> args = program_args(), const std::map<std::string, std::string>& more_env = {}) {
    auto environment = env();
    for (const auto& [name, value] : more_env) environment[name] = value;
    process_.emplace(environment, std::move(args), kProgram);
    ASSERT_TRUE(process_->read_until("backend-ready"));
    ASSERT_TRUE(eventually([&] { return (port_ = bridge_port(*process_, ++id_)) != 0; })) << process_->stderr_text();
  }

  Json reply(const std::string& cmd, const Json& args = Json::object()) { return call(*process_, ++id_, cmd, args); }

  std::uint16_t port_ = 0;
  std::optional<HeadlessProcess> process_;
  int id_ = 0;
};

}  // namespace postwren::test_support
