/*
 * Carries out the workspace and article commands: change the files first, then bring the article
 * index in line, then record an audit event where one is due. Apart from choosing a folder and
 * listing articles, the commands run wholly inside with_settings, so the workspace cannot be
 * switched under them. Those that touch the index take the database mutex within it, which is the
 * lock order AppState lays down. The files are the truth: an index that cannot follow is logged
 * and does not fail the command.
 */
#include "commands/workspace.hpp"

#include <filesystem>

#include "base/log.hpp"
#include "commands/audit.hpp"
#include "commands/recovery.hpp"
#include "commands/state_steps.hpp"
#include "platform/paths.hpp"
#include "platform/shell/facilities.hpp"
#include "workspace/folder.hpp"
#include "workspace/index.hpp"
#include "workspace/operations.hpp"

namespace postwren::commands::workspace {

namespace {

namespace fs = std::filesystem;
namespace shell = platform::shell;
namespace folder = postwren::workspace::folder;
namespace operations = postwren::workspace::operations;
namespace actions = infra::audit::actions;
using infra::config::AppConfig;
using infra::sqlite::Connection;
using postwren::workspace::index::WorkspaceIndex;

constexpr std::string_view kLogTarget = "postwren_lib::commands::workspace";

// Stores the folder as the workspace, saves the settings and records "select". A
// failed save is reported, and the new folder stays in memory.
Result<WorkspaceInfo> store_workspace(commands::AppState& state, fs::path folder_path) {
  // Has to come before the path is moved into the settings below.
  WorkspaceInfo info = folder::workspace_info(folder_path);
  return with_settings(state, [&](AppConfig& config) -> Result<WorkspaceInfo> {
    config.workspace_dir = std::move(folder_path);
    if (auto saved = state.settings_file.save(config); !saved) return failure(saved.error());
    // Reached only after a successful save, so a failed one leaves no "select" event.
    audit::record_user_event(state, actions::kSelectWorkspace, info.path, std::nullopt);
    // `info` belongs to the enclosing function and is captured by reference; without the move it
    // would be copied.
    return std::move(info);
  });
}

// Brings the index in line with a change already made to the files (`change` says
// which, for the log). When the index cannot follow (a full disk, say), the command
// still reports the change, which has happened: the failure is logged, and the next
// listing brings the index up to date. A poisoned database mutex is reported.
template <class Step>
Outcome index_change(commands::AppState& state, std::string_view change, Step&& step) {
  // The lock is taken here and not through with_database, which turns a poisoned mutex and a
  // failed step into the same kind of text error. Here the first must be reported and the second
  // only logged.
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error().message());
  if (AppResult<void> indexed = std::forward<Step>(step)((*db)->connection()); !indexed) {
    base::log::warn(kLogTarget, "{}, but the article index could not follow: {}; the next listing brings it up to date",
                    change, indexed.error().message());
  }
  return {};
}

using ArticleFileStep = AppResult<void> (*)(const folder::Workspace&, std::string_view, std::string_view,
                                            const std::optional<ArticleFrontMatter>&);

// Brings the index row of an article just written up to date (see `index_change`).
Outcome index_article(commands::AppState& state, const fs::path& workspace, const std::string& relative_path) {
  return index_change(state, "article " + relative_path + " written",
                      [&](Connection& conn) { return WorkspaceIndex::update_article(conn, workspace, relative_path); });
}

// Writes the article with `file_step`, then brings its index row up to date.
Outcome write_and_index(commands::AppState& state, const std::string& relative_path, const std::string& content,
                        const std::optional<ArticleFrontMatter>& front_matter, ArticleFileStep file_step) {
  // One hold of the settings mutex covers both the write and the index row, so both concern the
  // same workspace folder.
  return with_settings(state, [&](AppConfig& config) -> Outcome {
    if (auto written = file_step(config.workspace_dir, relative_path, content, front_matter); !written) {
      return failure(written.error());
    }
    // The dereference relies on `file_step` having failed when no workspace is set. Any new step
    // passed in has to keep to that.
    return index_article(state, *config.workspace_dir, relative_path);
  });
}

// The result of an editor's write, once the index row of the article follows it when
// the write took place (`wrote`).
template <class T, class Wrote>
Result<T> indexed_if_written(commands::AppState& state, const AppConfig& config, const std::string& relative_path,
                             AppResult<T>&& written, Wrote wrote) {
  // A success does not mean that a file was written: a save can come back with `saved` empty.
  // `wrote` tells the two apart, and an outcome without a write is returned unchanged, with the
  // index left alone.
  if (!written) return failure(written.error());
  if (wrote(*written)) {
    // Only a poisoned database mutex leads into this branch, as index_article logs other index
    // failures itself. The article is on disk by then.
    if (auto indexed = index_article(state, *config.workspace_dir, relative_path); !indexed) {
      return std::unexpected(indexed.error());
    }
  }
  return std::move(*written);
}

}  // namespace

Result<std::optional<WorkspaceInfo>> get_workspace(commands::AppState& state) {
  return with_settings(state, [](AppConfig& config) -> Result<std::optional<WorkspaceInfo>> {
    // No workspace chosen yet is a successful answer without a value, not an error.
    if (!config.workspace_dir) return std::nullopt;
    return folder::workspace_info(*config.workspace_dir);
  });
}

Result<WorkspaceInfo> set_workspace(commands::AppState& state, std::string path) {
  auto folder_path = folder::resolve_typed_folder(path, platform::home_dir());
  if (!folder_path) return failure(folder_path.error());
  // The folder is checked before anything is stored and without the settings mutex, so a refused
  // folder leaves the current workspace as it was. The text as typed goes along with the resolved
  // path.
  if (auto checked = folder::check_workspace_folder(*folder_path, path); !checked) return failure(checked.error());
  return store_workspace(state, std::move(*folder_path));
}

Result<WorkspaceInfo> select_workspace(shell::AppHandle app, commands::AppState& state, base::Lane& settings) {
  // Without a picker to ask, no answer ever arrives: the same as a cancel.
  auto picker = app.try_state<shell::DialogFacility>();
  // The dialog may stay open for as long as the user likes. Neither the settings mutex nor a task
  // on the settings lane is held meanwhile; only the storing at the end goes there.
  auto answer = picker ? picker->pick_folder(app) : std::nullopt;
  if (!answer) return failure(AppError::dialog_cancelled());
  auto folder_path = shell::to_local_path(*answer);
  if (!folder_path) return std::unexpected("invalid path: " + folder_path.error());
  // A dialog's answer is checked as a folder typed in by hand.
  if (auto checked = folder::check_workspace_folder(*folder_path, folder_path->native()); !checked) {
    return failure(checked.error());
  }
  Result<WorkspaceInfo> stored;
  // Capturing by reference is sound because the call returns only after the task has run, and
  // `stored` has its real value by then.
  settings.run_and_wait([&] { stored = store_workspace(state, std::move(*folder_path)); });
  return stored;
}

Result<std::vector<WorkspaceTreeNode>> list_workspace_tree(commands::AppState& state) {
  return with_settings(
      state, [](AppConfig& config) { return command_result(folder::list_workspace_tree(config.workspace_dir)); });
}

Outcome create_workspace_directory(commands::AppState& state, std::string relative_path) {
  return with_settings(state, [&](AppConfig& config) -> Outcome {
    auto made = folder::create_workspace_directory(config.workspace_dir, relative_path);
    if (!made) return failure(made.error());
    // Recorded under the path that the folder step returned, not the one passed in, and only when
    // the step succeeded.
    audit::record_user_event(state, actions::kMakeFolder, *made, std::nullopt);
    return {};
  });
}

Result<SharedListing> list_articles(commands::AppState& state) {
  // The walk of a large workspace takes long: it holds the database mutex only, so the
  // settings commands go on meanwhile.
  auto folder_path = with_settings(
      state, [](AppConfig& config) { return command_result(folder::require_workspace(config.workspace_dir)); });
  if (!folder_path) return std::unexpected(folder_path.error());
  // The settings mutex has been released by now, so a workspace switched in between does not
  // affect this call: it lists the folder read above. The listing cache may be used here because
  // the database mutex, which guards it, is held.
  return with_database(
      state, [&](Connection& conn) { return WorkspaceIndex::sync(conn, *folder_path, state.article_listing); });
}

Result<Article> read_article(commands::AppState& state, std::string relative_path) {
  return with_settings(state, [&](AppConfig& config) {
    return command_result(operations::read_article(config.workspace_dir, relative_path));
  });
}

Outcome write_article(commands::AppState& state, std::string relative_path, std::string content,
                      std::optional<ArticleFrontMatter> front_matter) {
  // Differs from create_article only in the file step handed over; the locking, the index update
  // and the error texts are shared.
  return write_and_index(state, relative_path, content, front_matter, operations::write_article);
}

Outcome create_article(commands::AppState& state, std::string relative_path, std::string content,
                       std::optional<ArticleFrontMatter> front_matter) {
  return write_and_index(state, relative_path, content, front_matter, operations::create_article);
}

Result<TrackedArticle> open_article(commands::AppState& state, std::string relative_path) {
  return with_settings(state, [&](AppConfig& config) {
    return command_result(operations::open_article(config.workspace_dir, relative_path));
  });
}

Result<std::optional<FileState>> article_file_state(commands::AppState& state, std::string relative_path) {
  return with_settings(state, [&](AppConfig& config) {
    return command_result(operations::article_file_state(config.workspace_dir, relative_path));
  });
}

Result<SaveOutcome> save_article(commands::AppState& state, std::string relative_path, std::string content,
                                 std::optional<ArticleFrontMatter> front_matter, std::optional<FileState> read_from) {
  return with_settings(state, [&](AppConfig& config) {
    // The save is an argument of this call, so the file is written before the helper looks at the
    // outcome. `read_from` is handed to the save step, and an outcome without `saved` reaches the
    // page as a success for it to interpret.
    return indexed_if_written(
        state, config, relative_path,
        operations::save_article(config.workspace_dir, relative_path, content, front_matter, read_from),
        [](const SaveOutcome& outcome) { return outcome.saved.has_value(); });
  });
}

Result<std::optional<TrackedArticle>> create_new_article(commands::AppState& state, std::string relative_path,
                                                         std::string content,
                                                         std::optional<ArticleFrontMatter> front_matter) {
  return with_settings(state, [&](AppConfig& config) {
    return indexed_if_written(
        state, config, relative_path,
        operations::create_new_article(config.workspace_dir, relative_path, content, front_matter),
        [](const std::optional<TrackedArticle>& created) { return created.has_value(); });
  });
}

Outcome delete_article(commands::AppState& state, std::string relative_path) {
  return with_settings(state, [&](AppConfig& config) -> Outcome {
    if (auto removed = operations::remove_article_file(config.workspace_dir, relative_path); !removed) {
      return failure(removed.error());
    }
    // The file goes first. Should the index fail to drop its row, the deletion still counts and is
    // still audited, and the next listing puts the index right.
    auto forgotten = index_change(state, "article " + relative_path + " deleted", [&](Connection& conn) {
      return operations::forget_article(conn, *config.workspace_dir, relative_path);
    });
    if (!forgotten) return forgotten;
    audit::record_user_event(state, actions::kDeleteArticle, relative_path, std::nullopt);
    return {};
  });
}

Result<ArticleMeta> rename_article(commands::AppState& state, std::string from_relative_path,
                                   std::string to_relative_path) {
  return with_settings(state, [&](AppConfig& config) -> Result<ArticleMeta> {
    auto move = operations::move_article_file(config.workspace_dir, from_relative_path, to_relative_path);
    if (!move) return failure(move.error());
    // When nothing was moved, the index, the audit log and the recovery copy have nothing to
    // follow, and the command only reads the article.
    if (move->moved) {
      // From here on the names come from `move`, not from the arguments, so the index, the audit
      // event and the recovery copy agree on the same two paths.
      auto followed = index_change(state, "article " + move->from + " renamed to " + move->to, [&](Connection& conn) {
        return operations::follow_moved_article(conn, *config.workspace_dir, *move);
      });
      if (!followed) return std::unexpected(followed.error());
      // The event is filed under the new path; the details of the move go in its second text.
      audit::record_user_event(state, actions::kRenameArticle, move->to, move->audit_details());
      // Unsaved text of the article keeps its copy under the new name.
      recovery::follow_renamed_article(state, *config.workspace_dir, move->from, move->to);
    }
    // The file has moved even when reading it back now fails.
    auto read = operations::read_article(config.workspace_dir, move->current());
    if (!read) return failure(read.error());
    return std::move(read->meta);
  });
}

Result<Article> import_file_to_workspace(commands::AppState& state, std::string file_path) {
  return with_settings(state, [&](AppConfig& config) -> Result<Article> {
    auto relative = operations::import_file(config.workspace_dir, file_path);
    // import_file reports its error as text already, so it does not go through failure() as the
    // errors of the other file operations do.
    if (!relative) return std::unexpected(relative.error());
    // The import step decides the path inside the workspace. The index row and the read below use
    // that path, so the page receives the workspace's copy and not the source file.
    auto indexed = index_change(state, "file " + file_path + " imported as " + *relative, [&](Connection& conn) {
      return WorkspaceIndex::update_article(conn, *config.workspace_dir, *relative);
    });
    if (!indexed) return std::unexpected(indexed.error());
    return command_result(operations::read_article(config.workspace_dir, *relative));
  });
}

}  // namespace postwren::commands::workspace
