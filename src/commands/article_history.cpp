/*
 * Keeps and reads back versions of an article's text, each call doing its database work inside one
 * `with_database` step. Plain snapshots store the text as sent, while `save_article_version` first
 * builds a whole article file, front matter included, which `open_article_version` later parses
 * again. Both ways of reading one version go through `stored_version`, so a missing id gives the
 * same error text.
 */
#include "commands/article_history.hpp"

#include "base/log.hpp"
#include "commands/state_steps.hpp"
#include "workspace/article/file.hpp"

namespace postwren::commands::article_history {

namespace {
constexpr std::string_view kLogTarget = "postwren_lib::commands::article_history";

namespace fs = std::filesystem;
namespace article = postwren::workspace::article;
namespace versions = infra::article_history;
using infra::sqlite::Connection;

// Two layers are unwrapped here: the outer one fails when the database step does, the inner one is
// empty when no row has this id. Callers therefore see a missing version as an ordinary error.
std::expected<ArticleHistoryRecord, std::string> stored_version(commands::AppState& state, const std::string& id) {
  auto record = with_database(state, [&](Connection& conn) { return versions::get_by_id(conn, id); });
  if (!record) return std::unexpected(record.error());
  if (!*record) return std::unexpected(std::string(versions::kRecordNotFound));
  return std::move(**record);
}
}  // namespace

std::expected<std::vector<ArticleHistoryRecord>, std::string> list_article_history(std::string relative_path,
                                                                                   commands::AppState& state) {
  return with_database(state,
                       [&](Connection& conn) { return versions::list(conn, relative_path, versions::kVersionsKept); });
}

std::expected<ArticleHistoryRecord, std::string> save_article_history(std::string relative_path, std::string content,
                                                                      commands::AppState& state) {
  auto saved =
      with_database(state, [&](Connection& conn) { return versions::save_and_prune(conn, relative_path, content); });
  // The page keeps a version after every save; the save itself stands, so a version
  // not kept is this record and a notice on the page, not a failed save.
  if (!saved) base::log::warn(kLogTarget, "a version of {} was not kept: {}", relative_path, saved.error());
  return saved;
}

std::expected<ArticleHistoryRecord, std::string> restore_article_history(std::string id, commands::AppState& state) {
  return stored_version(state, id);
}

std::expected<void, std::string> delete_article_history(std::string id, commands::AppState& state) {
  return with_database(state, [&](Connection& conn) { return versions::delete_by_id(conn, id); });
}

std::expected<ArticleHistoryRecord, std::string> save_article_version(
    std::string relative_path, std::string content, std::optional<article::ArticleFrontMatter> front_matter,
    std::string note, commands::AppState& state) {
  // The file text is built from the sent fields over an empty base and before the database is
  // entered, so fields that cannot be written as front matter fail with nothing stored.
  auto text = article::article_file_text(article::merge_front_matter({}, content, front_matter), content);
  if (!text) return failure(text.error());
  return with_database(
      state, [&](Connection& conn) { return versions::save_and_prune(conn, relative_path, *text, std::move(note)); });
}

std::expected<article::Article, std::string> open_article_version(std::string id, commands::AppState& state) {
  auto record = stored_version(state, id);
  if (!record) return std::unexpected(record.error());
  // A creation time that does not parse becomes the default timestamp instead of an error, so the
  // version's text can still be opened.
  const auto saved_at = base::timestamp::parse_rfc3339(record->created_at).value_or(base::timestamp::Timestamp{});
  // Named as the article it was kept for; the root only makes the path relative again.
  const fs::path root = "/";
  // For a version kept under "notes/a.md" the parser gets the path "/notes/a.md" and the root "/",
  // which leaves "notes/a.md" as the relative part. No file at that path is read here; the text
  // comes from the record.
  return article::article_from_text(record->content, saved_at, root / record->relative_path, root);
}

}  // namespace postwren::commands::article_history
