// The workspace and article commands: choosing the workspace, its folder tree and new
// folders, and listing, reading, writing, creating, deleting, renaming and importing
// articles.
//
// Every command holds the settings mutex for its whole run, so workspace commands
// never overlap; where the index, the saved versions or the audit log change, the
// database mutex is taken after the file work and released first.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "base/json/value.hpp"
#include "platform/shell/app.hpp"
#include "workspace/article/records.hpp"

namespace postwren::commands {
struct AppState;
}

namespace postwren::commands::workspace {

using Outcome = std::expected<void, std::string>;
using ValueOutcome = std::expected<base::json::Value, std::string>;
using postwren::workspace::article::ArticleFrontMatter;

// The workspace as {"path": text}, or null when none is chosen.
ValueOutcome get_workspace(commands::AppState& state);
// Stores an existing folder, exactly as received, as the workspace; saves the settings
// and records "select".
ValueOutcome set_workspace(commands::AppState& state, std::string path);
// The same for the folder the user picks ("Dialog cancelled" when there is none).
// Waits for the picker, so it runs off the main thread.
ValueOutcome select_workspace(platform::shell::AppHandle app, commands::AppState& state);

// The workspace's folders and Markdown files as a tree.
ValueOutcome list_workspace_tree(commands::AppState& state);
// Creates a folder in the workspace and records "workspace.mkdir".
Outcome create_workspace_directory(commands::AppState& state, std::string relative_path);

// Every article, newest first, after bringing the index up to date.
ValueOutcome list_articles(commands::AppState& state);
ValueOutcome read_article(commands::AppState& state, std::string relative_path);
Outcome write_article(commands::AppState& state, std::string relative_path, std::string content,
                      std::optional<ArticleFrontMatter> front_matter);
Outcome create_article(commands::AppState& state, std::string relative_path, std::string content,
                       std::optional<ArticleFrontMatter> front_matter);
// Removes the file, its index row and its saved versions; records "article.delete".
Outcome delete_article(commands::AppState& state, std::string relative_path);
// Moves the article (".md" added when missing); its row and saved versions follow and
// "article.rename" is recorded. The result is the meta at its new place.
ValueOutcome rename_article(commands::AppState& state, std::string from_relative_path, std::string to_relative_path);
// Copies a text file into the workspace under a free name; the result is the new article.
ValueOutcome import_file_to_workspace(commands::AppState& state, std::string file_path);

}  // namespace postwren::commands::workspace
