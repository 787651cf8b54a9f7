// A fixture whose tests talk to one running `postwren --headless`: its bridge on a
// free port, started once the test's own files are in place, and expected to exit
// cleanly when its input ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/headless_channel.hpp"
#include "test_support/eventually.hpp"

namespace postwren::test_support {

class RunningProgramTest : public HeadlessChannelTest {
 protected:
  // Writes the settings with the bridge's port; a subclass writes what else the program
  // reads, then calls start().
  void SetUp() override {
    HeadlessChannelTest::SetUp();
    port_ = static_cast<std::uint16_t>(write_settings_with_free_port());
  }
  void TearDown() override {
    if (!process_) return;  // the set-up failed before the start
    process_->close_input();
    EXPECT_EQ(process_->wait_exit(), 0);
  }

  // Starts the program and waits until it is ready and its bridge takes connections.
  void start(std::vector<std::string> args = {"--headless"}, std::string binary = POSTWREN_BINARY_PATH) {
    process_.emplace(env(), std::move(args), std::move(binary));
    ASSERT_TRUE(process_->read_until("backend-ready"));
    ASSERT_TRUE(eventually([&] { return test_peers::RawClient(port_).connected(); }, std::chrono::seconds(10)));
  }

  Json reply(const std::string& cmd, const Json& args = Json::object()) { return call(*process_, ++id_, cmd, args); }

  std::uint16_t port_ = 0;
  std::optional<HeadlessProcess> process_;
  int id_ = 0;
};

}  // namespace postwren::test_support
