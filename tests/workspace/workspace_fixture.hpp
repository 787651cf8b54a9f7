// Helpers of the workspace tests: a temporary workspace folder beside a migrated
// database, and the small file utilities of test_support.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support/database_fixture.hpp"
#include "test_support/files.hpp"

namespace postwren::workspace::testing {

namespace fs = std::filesystem;

using test_support::read_file;
using test_support::set_mtime;
using test_support::write_file;

// A workspace folder "ws" and a database, both in one temporary folder.
class WorkspaceTest : public test_support::DatabaseTest {
 protected:
  void SetUp() override {
    fs::create_directories(ws_);
    test_support::DatabaseTest::SetUp();
  }

  fs::path ws_ = dir_.path() / "ws";
};

}  // namespace postwren::workspace::testing
