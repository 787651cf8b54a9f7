#include "commands/article_history.hpp"

#include "commands/state_steps.hpp"
#include "infra/article_history.hpp"

namespace postwren::commands::article_history {

namespace {
namespace versions = infra::article_history;
using infra::sqlite::Connection;
}  // namespace

std::expected<base::json::Value, std::string> list_article_history(std::string relative_path,
                                                                    commands::AppState& state) {
  auto records = with_database(
      state, [&](Connection& conn) { return versions::list(conn, relative_path, versions::kVersionsKept); });
  if (!records) return std::unexpected(records.error());
  return versions::to_json(*records);
}

std::expected<base::json::Value, std::string> save_article_history(std::string relative_path, std::string content,
                                                                    commands::AppState& state) {
  auto record =
      with_database(state, [&](Connection& conn) { return versions::save_and_prune(conn, relative_path, content); });
  if (!record) return std::unexpected(record.error());
  return versions::to_json(*record);
}

std::expected<base::json::Value, std::string> restore_article_history(std::string id, commands::AppState& state) {
  auto record = with_database(state, [&](Connection& conn) { return versions::get_by_id(conn, id); });
  if (!record) return std::unexpected(record.error());
  if (!*record) return std::unexpected(std::string(versions::kRecordNotFound));
  return versions::to_json(**record);
}

std::expected<void, std::string> delete_article_history(std::string id, commands::AppState& state) {
  return with_database(state, [&](Connection& conn) { return versions::delete_by_id(conn, id); });
}

}  // namespace postwren::commands::article_history
