// The operations behind the article commands, with their inputs explicit: the
// workspace folder from the settings, the open database connection where the index
// or the saved versions change, and the front end's arguments.
//
// Each command runs under the settings mutex; the database mutex is taken only after
// the file work. So an operation that changes a file and the database comes in two
// steps: the file step (no connection) and the database step (called with the
// connection once the caller holds the database mutex). Audit events are recorded by
// the caller after the database step, from what the steps return.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.hpp"
#include "infra/sqlite.hpp"
#include "workspace/article/editor_file.hpp"
#include "workspace/article/records.hpp"
#include "workspace/folder.hpp"

namespace postwren::workspace::operations {

using folder::Workspace;

// `read_article`: the article at a relative path; "Article not found: {path}" when
// nothing is there.
AppResult<article::Article> read_article(const Workspace& workspace, std::string_view relative_path);

// The canonical workspace folder, once a relative path from the front end has passed
// the checks every article command applies: the path itself, a chosen workspace, and
// that the path leads inside it, whether its file exists or not. Nothing is written.
AppResult<std::filesystem::path> check_article_path(const Workspace& workspace, std::string_view relative_path);

// `write_article` and `create_article`, file step: writes the article with the
// front matter merged (write) or made afresh (create, which also creates missing
// folders). Database step: `WorkspaceIndex::update_article` for the same path.
AppResult<void> write_article(const Workspace& workspace, std::string_view relative_path, std::string_view content,
                              const std::optional<article::ArticleFrontMatter>& front_matter);
AppResult<void> create_article(const Workspace& workspace, std::string_view relative_path, std::string_view content,
                               const std::optional<article::ArticleFrontMatter>& front_matter);

// The editor's own reads and writes (see article/editor_file.hpp), with the checks of
// the commands above: `open_article` reads as `read_article` does, with the state of
// the bytes read; `article_file_state` gives the state of the file now (nothing when
// there is none); `save_article` writes as `write_article` does, only while the file
// holds what the editor read (else nothing is written and the outcome says what is on
// disk); `create_new_article` creates as `create_article` does, only where nothing is
// (else nothing). Database step of the two writes: `WorkspaceIndex::update_article`.
AppResult<article::TrackedArticle> open_article(const Workspace& workspace, std::string_view relative_path);
AppResult<std::optional<article::FileState>> article_file_state(const Workspace& workspace,
                                                                std::string_view relative_path);
AppResult<article::SaveOutcome> save_article(const Workspace& workspace, std::string_view relative_path,
                                             std::string_view content,
                                             const std::optional<article::ArticleFrontMatter>& front_matter,
                                             const std::optional<article::FileState>& read_from);
AppResult<std::optional<article::TrackedArticle>> create_new_article(
    const Workspace& workspace, std::string_view relative_path, std::string_view content,
    const std::optional<article::ArticleFrontMatter>& front_matter);

// `delete_article`, file step: removes the file (an article already gone is no
// error). Database step: `forget_article`. Then the audit event "article.delete" on
// the relative path as received.
AppResult<void> remove_article_file(const Workspace& workspace, std::string_view relative_path);
// Drops the index row and the saved versions of a deleted article. A failure of the
// index is returned, after the versions are dropped all the same; one of the versions
// is logged only.
AppResult<void> forget_article(infra::sqlite::Connection& conn, const std::filesystem::path& workspace,
                               std::string_view relative_path);

// What `move_article_file` did.
struct ArticleMove {
  std::string from;  // as received
  std::string to;    // the normalised target
  // False when source and target are the same place: nothing changed, no database
  // step and no audit event.
  bool moved = false;

  // Where the article is now, to read its meta afterwards.
  const std::string& current() const { return moved ? to : from; }
  // The audit event's details: {"from":...,"to":...}.
  std::string audit_details() const;
};

// The target of a rename: trimmed, without leading "/", "\" as "/", and ".md"
// appended unless it already ends so in any letter case.
std::string normalise_rename_target(std::string_view to_relative_path);

// `rename_article`, file step: moves the file to the normalised target, creating its
// folders; an existing target is never replaced. Database step:
// `follow_moved_article`. Then the audit event "article.rename" on `to` with
// `audit_details()`, and the article's meta read at `current()`.
AppResult<ArticleMove> move_article_file(const Workspace& workspace, std::string_view from_relative_path,
                                         std::string_view to_relative_path);
// Moves the index row and the saved versions of a moved article. A failure of the
// index is returned, after the versions are moved all the same; one of the versions is
// logged only.
AppResult<void> follow_moved_article(infra::sqlite::Connection& conn, const std::filesystem::path& workspace,
                                     const ArticleMove& move);

// `import_file_to_workspace`, file step: copies a text file into the workspace's top
// folder under its own name (or name-1.ext ... name-9999.ext when taken) as a new
// article; a front-matter block in it becomes the article's front matter. Returns the
// new relative path. Errors are display texts, some of them the system's own text
// without prefix. Database step: `WorkspaceIndex::update_article`; then the article
// is read and returned.
std::expected<std::string, std::string> import_file(const Workspace& workspace, std::string_view file_path);

}  // namespace postwren::workspace::operations
