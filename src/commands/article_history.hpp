// The saved-version commands: the editor's snapshots of an article's text, keyed by
// its relative path exactly as sent. They hold only the database mutex.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "infra/article_history.hpp"
#include "workspace/article/records.hpp"

namespace postwren::commands {
struct AppState;
}

namespace postwren::commands::article_history {

using infra::article_history::ArticleHistoryRecord;

// The newest versions of the path, at most 50.
std::expected<std::vector<ArticleHistoryRecord>, std::string> list_article_history(std::string relative_path,
                                                                                   commands::AppState& state);
// Saves the text as the newest version unless it already is, keeping the newest 50.
std::expected<ArticleHistoryRecord, std::string> save_article_history(std::string relative_path, std::string content,
                                                                      commands::AppState& state);
// The stored version ("history record not found" when there is none); nothing is written.
std::expected<ArticleHistoryRecord, std::string> restore_article_history(std::string id, commands::AppState& state);
std::expected<void, std::string> delete_article_history(std::string id, commands::AppState& state);

// Keeps the editor's unsaved text with its fields (front matter made from
// `front_matter` as a save makes it) as the newest version, before something replaces
// them; `note` says what ("your text before taking the file from disk"), stored as
// the version's creator and shown with it. Keeps the newest 50.
std::expected<ArticleHistoryRecord, std::string> save_article_version(
    std::string relative_path, std::string content,
    std::optional<postwren::workspace::article::ArticleFrontMatter> front_matter, std::string note,
    commands::AppState& state);
// A version kept with its fields, as the article it holds (front matter and body), for
// its path ("history record not found" when there is none).
std::expected<postwren::workspace::article::Article, std::string> open_article_version(std::string id,
                                                                                       commands::AppState& state);

}  // namespace postwren::commands::article_history
