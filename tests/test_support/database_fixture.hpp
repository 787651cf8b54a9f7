// A database migrated as the program migrates its own, in a temporary folder, with
// small query helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "infra/db.hpp"
#include "test_support/temp_dir.hpp"
#include "workspace/index_schema.hpp"

namespace postwren::test_support {

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = infra::db::DbConn::open_file(dir_.path() / "workspace-index.db", workspace::index::kOwnTables);
    ASSERT_TRUE(db) << db.error().message();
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

  TempDir dir_;
  std::optional<infra::db::DbConn> db_;
};

}  // namespace postwren::test_support
