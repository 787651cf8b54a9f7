// Helpers of the workspace tests: a temporary workspace folder beside a migrated
// database, and small file utilities.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "infra/db.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::workspace::testing {

namespace fs = std::filesystem;

inline void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets a file's modification time without following a final link.
inline void set_mtime(const fs::path& path, std::int64_t seconds, long nanos = 0) {
  struct timespec times[2] = {{static_cast<time_t>(seconds), nanos}, {static_cast<time_t>(seconds), nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A workspace folder "ws" and a database, both in one temporary folder.
class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(ws_);
    auto db = infra::db::DbConn::open_file(dir_.path() / "workspace-index.db");
    ASSERT_TRUE(db) << db.error().to_string();
    db_.emplace(std::move(*db));
  }

  infra::sqlite::Connection& conn() { return db_->connection(); }

  // Runs a query that yields one text (or "<none>" without a row, "<null>" for NULL).
  std::string query_text(const std::string& sql) {
    auto stmt = conn().prepare(sql);
    EXPECT_TRUE(stmt) << sql;
    if (!stmt) return "<error>";
    auto row = stmt->step();
    if (!row || !*row) return "<none>";
    return stmt->column_is_null(0) ? "<null>" : stmt->column_text(0);
  }
  std::int64_t count(const std::string& table) { return std::stoll(query_text("SELECT count(*) FROM " + table)); }

  test_support::TempDir dir_;
  fs::path ws_ = dir_.path() / "ws";
  std::optional<infra::db::DbConn> db_;
};

}  // namespace postwren::workspace::testing
