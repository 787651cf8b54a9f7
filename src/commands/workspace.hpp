// The workspace and article commands: choosing the workspace, its folder tree and new
// folders, and listing, reading, writing, creating, deleting, renaming and importing
// articles.
//
// Every command holds the settings mutex for its whole run, so workspace commands
// never overlap; where the index, the saved versions or the audit log change, the
// database mutex is taken after the file work and released first. Results are the
// records themselves; the command table writes them as the reply's JSON.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/lane.hpp"
#include "platform/shell/app.hpp"
#include "workspace/article/editor_file.hpp"
#include "workspace/article/records.hpp"
#include "workspace/folder.hpp"
#include "workspace/index.hpp"
#include "workspace/tree.hpp"

namespace postwren::commands {
struct AppState;
}

namespace postwren::commands::workspace {

using Outcome = std::expected<void, std::string>;
template <class T>
using Result = std::expected<T, std::string>;
using postwren::workspace::article::Article;
using postwren::workspace::article::ArticleFrontMatter;
using postwren::workspace::article::ArticleMeta;
using postwren::workspace::article::FileState;
using postwren::workspace::article::SaveOutcome;
using postwren::workspace::article::TrackedArticle;
using postwren::workspace::folder::WorkspaceInfo;
using postwren::workspace::index::SharedListing;
using postwren::workspace::tree::WorkspaceTreeNode;

// The workspace, or none when none is chosen (null).
Result<std::optional<WorkspaceInfo>> get_workspace(commands::AppState& state);
// Stores an existing folder, typed in by hand, as the workspace ("~/" expanded, other
// relative paths refused); saves the settings and records "select".
Result<WorkspaceInfo> set_workspace(commands::AppState& state, std::string path);
// The same for the folder the user picks ("Dialog cancelled" when there is none).
// Waits for the picker, so it runs off the main thread; once it has the answer, it
// stores the folder in its turn in `settings`, the lane of the calls that read or
// change the settings (an open picker holds none of them up).
Result<WorkspaceInfo> select_workspace(platform::shell::AppHandle app, commands::AppState& state, base::Lane& settings);

// The workspace's folders and Markdown files as a tree.
Result<std::vector<WorkspaceTreeNode>> list_workspace_tree(commands::AppState& state);
// Creates a folder in the workspace and records "workspace.mkdir".
Outcome create_workspace_directory(commands::AppState& state, std::string relative_path);

// Every article, newest first, after bringing the index up to date: the listing the
// index keeps, shared (it is never changed once handed out, so it is written without
// the database lock).
Result<SharedListing> list_articles(commands::AppState& state);
Result<Article> read_article(commands::AppState& state, std::string relative_path);
// The commands below that change a file report the change once it is made, also when
// the index then cannot follow (a full disk): that is logged, and the next listing
// brings the index up to date.
Outcome write_article(commands::AppState& state, std::string relative_path, std::string content,
                      std::optional<ArticleFrontMatter> front_matter);
Outcome create_article(commands::AppState& state, std::string relative_path, std::string content,
                       std::optional<ArticleFrontMatter> front_matter);
// The editor's reads and writes, which know what the file held when the editor read
// it (`readFrom`): the article with that state; the file's state now (null when there
// is no file); a save that writes only while the file still holds what the editor
// read (null `readFrom`: while there is none), else says what is on disk; and a
// creation that never replaces anything (null when the name is taken). The two writes
// bring the index row up to date.
Result<TrackedArticle> open_article(commands::AppState& state, std::string relative_path);
Result<std::optional<FileState>> article_file_state(commands::AppState& state, std::string relative_path);
Result<SaveOutcome> save_article(commands::AppState& state, std::string relative_path, std::string content,
                                 std::optional<ArticleFrontMatter> front_matter, std::optional<FileState> read_from);
Result<std::optional<TrackedArticle>> create_new_article(commands::AppState& state, std::string relative_path,
                                                         std::string content,
                                                         std::optional<ArticleFrontMatter> front_matter);
// Removes the file, its index row and its saved versions; records "article.delete".
Outcome delete_article(commands::AppState& state, std::string relative_path);
// Moves the article (".md" added when missing); its row and saved versions follow and
// "article.rename" is recorded. The result is the meta at its new place.
Result<ArticleMeta> rename_article(commands::AppState& state, std::string from_relative_path,
                                   std::string to_relative_path);
// Copies a text file into the workspace under a free name; the result is the new article.
Result<Article> import_file_to_workspace(commands::AppState& state, std::string file_path);

}  // namespace postwren::commands::workspace
