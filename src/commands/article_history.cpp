#include "commands/article_history.hpp"

#include "commands/state_steps.hpp"

namespace postwren::commands::article_history {

namespace {
namespace versions = infra::article_history;
using infra::sqlite::Connection;
}  // namespace

std::expected<std::vector<ArticleHistoryRecord>, std::string> list_article_history(std::string relative_path,
                                                                                   commands::AppState& state) {
  return with_database(state,
                       [&](Connection& conn) { return versions::list(conn, relative_path, versions::kVersionsKept); });
}

std::expected<ArticleHistoryRecord, std::string> save_article_history(std::string relative_path, std::string content,
                                                                      commands::AppState& state) {
  return with_database(state, [&](Connection& conn) { return versions::save_and_prune(conn, relative_path, content); });
}

std::expected<ArticleHistoryRecord, std::string> restore_article_history(std::string id, commands::AppState& state) {
  auto record = with_database(state, [&](Connection& conn) { return versions::get_by_id(conn, id); });
  if (!record) return std::unexpected(record.error());
  if (!*record) return std::unexpected(std::string(versions::kRecordNotFound));
  return std::move(**record);
}

std::expected<void, std::string> delete_article_history(std::string id, commands::AppState& state) {
  return with_database(state, [&](Connection& conn) { return versions::delete_by_id(conn, id); });
}

}  // namespace postwren::commands::article_history
