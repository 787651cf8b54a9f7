// A running `postwren --headless` with a workspace folder and a folder outside it in
// its home, for the tests of the workspace road through the JSON-lines channel.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/headless_channel.hpp"

namespace postwren::test_support {

// A running program with a workspace folder and a folder outside it in its home.
class WorkspaceChannel : public HeadlessChannelTest {
 protected:
  void SetUp() override {
    HeadlessChannelTest::SetUp();
    write_settings();
    std::filesystem::create_directories(ws_);
    std::filesystem::create_directories(outside_);
    process_.emplace(env(), program_args(), kProgram);
    ASSERT_TRUE(process_->read_until("backend-ready"));
  }
  void TearDown() override {
    process_->close_input();
    EXPECT_EQ(process_->wait_exit(), 0);
  }

  // The reply of a command that must succeed, or of one that must fail.
  Json ok(const std::string& cmd, const Json& args = Json::object()) {
    Json reply = call(*process_, ++id_, cmd, args);
    EXPECT_TRUE(reply.contains("ok")) << cmd << " " << args.dump() << ": " << reply.dump();
    return reply.value("ok", Json());
  }
  std::string err(const std::string& cmd, const Json& args = Json::object()) {
    Json reply = call(*process_, ++id_, cmd, args);
    EXPECT_TRUE(reply.contains("err")) << cmd << " " << args.dump() << ": " << reply.dump();
    return reply.value("err", std::string());
  }

  void choose_workspace() { ASSERT_EQ(ok("set_workspace", {{"path", ws_.string()}}), Json({{"path", ws_.string()}})); }

  // The actions of the audit log, newest first.
  std::vector<std::string> audit_actions() {
    std::vector<std::string> out;
    for (const auto& e : ok("list_audit_events", {{"query", Json::object()}})) {
      out.push_back(e["action"].get<std::string>() + " " + e["resourceId"].dump());
    }
    return out;
  }

  std::filesystem::path ws_ = home.path() / "my ws";
  std::filesystem::path outside_ = home.path() / "outside";
  std::optional<HeadlessProcess> process_;
  int id_ = 0;
};

}  // namespace postwren::test_support
