/*
 * Carries out the article commands on the workspace's files, and the index and history changes
 * that follow them. A relative path is validated first, then the workspace is required, and a
 * `Resolver` turns the path into a place inside it before a file is touched. The helpers at the
 * top differ in what they expect at the path: an existing file, a new one, or either. Failures
 * return at once as values, except those of the saved versions, which are only logged. Moving and
 * deleting have a file function and a database function, and the caller runs them in that order.
 */
#include "workspace/operations.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/ascii.hpp"
#include "base/fs.hpp"
#include "base/json/form.hpp"
#include "base/json/text_writer.hpp"
#include "base/log.hpp"
#include "base/random.hpp"
#include "base/utf8.hpp"
#include "infra/article_history.hpp"
#include "workspace/article/file.hpp"
#include "workspace/index.hpp"
#include "workspace/paths.hpp"

namespace postwren::workspace::operations {

namespace fs = std::filesystem;
using index::WorkspaceIndex;
using paths::Resolver;

namespace {

constexpr std::string_view kLogTarget = "postwren_lib::workspace::operations";
// Bounds the search for a free name: the plain name and then 9999 numbered ones are tried before
// the import gives up.
constexpr int kMaxImportSuffix = 9999;

// The checks every command applies before it touches the workspace: the relative
// path first, then the workspace, then its canonical form.
AppResult<Resolver> open_checked(const Workspace& workspace, std::string_view relative_path) {
  // Comes first, so an invalid path is reported even when no workspace is chosen either.
  if (auto valid = paths::validate_relative_path(relative_path); !valid) return std::unexpected(valid.error());
  auto folder = folder::require_workspace(workspace);
  if (!folder) return std::unexpected(folder.error());
  return Resolver::open(*folder);
}

// Where a write goes: the resolved file when one is there, else the new entry.
AppResult<fs::path> write_target(const Resolver& resolver, std::string_view relative_path) {
  // The two resolver calls suit different cases: `existing` resolves a file that is there,
  // `to_create` a place that may still be empty.
  if (paths::exists(resolver.join(relative_path))) {
    auto target = resolver.existing(relative_path);
    if (!target) return std::unexpected(target.error());
    // Writes go to the canonical path, whereas deleting and moving work on the resolved `entry`.
    return target->canonical;
  }
  return resolver.to_create(relative_path);
}

// The place of an existing article ("Article not found: {path}" when nothing is
// there), checked to lie inside the workspace.
AppResult<article::ArticlePlace> existing_article(const Workspace& workspace, std::string_view relative_path) {
  if (auto valid = paths::validate_relative_path(relative_path); !valid) return std::unexpected(valid.error());
  auto folder = folder::require_workspace(workspace);
  if (!folder) return std::unexpected(folder.error());
  // Joined by hand because the resolver is opened only after the existence check; that way a
  // missing file is reported as not found before any failure to resolve the workspace. The path
  // has passed validation by this point.
  const fs::path file = *folder / fs::path(std::string(relative_path));
  if (!paths::exists(file)) return std::unexpected(AppError::article_not_found(std::string(relative_path)));
  auto resolver = Resolver::open(*folder);
  if (!resolver) return std::unexpected(resolver.error());
  auto inside = resolver->existing(relative_path);
  if (!inside) return std::unexpected(inside.error());
  // The canonical file comes first, then the path as the command addressed it, then the workspace
  // folder. `place_to_write` fills the place in the same order.
  return article::ArticlePlace{std::move(inside->canonical), file, *folder};
}

// The place a write of an article goes to, as `write_target` resolves it.
AppResult<article::ArticlePlace> place_to_write(const Workspace& workspace, std::string_view relative_path) {
  auto resolver = open_checked(workspace, relative_path);
  if (!resolver) return std::unexpected(resolver.error());
  auto target = write_target(*resolver, relative_path);
  if (!target) return std::unexpected(target.error());
  return article::ArticlePlace{std::move(*target), resolver->join(relative_path), resolver->folder()};
}

using ArticleWriter = AppResult<void> (*)(const fs::path&, std::string_view,
                                          const std::optional<article::ArticleFrontMatter>&);

// Resolves the target of a write and writes it.
AppResult<void> write_checked(const Workspace& workspace, std::string_view relative_path, std::string_view content,
                              const std::optional<article::ArticleFrontMatter>& front_matter, ArticleWriter writer) {
  // The shared body of `write_article` and `create_article`, which differ only in the writer they
  // pass. The writer gets the resolved target and not the relative path, so it relies on the
  // checks made here.
  auto resolver = open_checked(workspace, relative_path);
  if (!resolver) return std::unexpected(resolver.error());
  auto target = write_target(*resolver, relative_path);
  if (!target) return std::unexpected(target.error());
  return writer(*target, content, front_matter);
}

// Renames without replacing anything that appeared at the destination meanwhile.
std::expected<void, std::error_code> rename_no_replace(const fs::path& from, const fs::path& to) {
  // The flag lets the kernel check and rename in one step: a destination that exists by now makes
  // the call fail instead of being replaced.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // Only these two codes mean that the flag or the call is not supported. Any other, such as
  // EEXIST for a taken destination, is a real failure and must not reach the plain rename below,
  // which replaces files.
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(base::fs::last_error());
  // File systems without the flag: the destination was checked just before.
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  return std::unexpected(base::fs::last_error());
}

// The file name the import starts from, its stem and its extension, as the
// candidates need them.
struct ImportName {
  // The name tried first; `stem` and `extension` serve only the numbered candidates.
  std::string name;
  std::string stem;
  std::string extension;
};

// Splits at the last dot: "a.tar.gz" gives the stem "a.tar" and the extension "gz", so its first
// numbered candidate is "a.tar-1.gz". A name without an extension keeps its plain form for the
// first try and gets "md" only when numbered: "notes", then "notes-1.md".
ImportName import_name(std::string_view file_path) {
  const auto name = paths::final_name(file_path);
  // A path without a final name gets a random one; should even that be taken, the candidates go on
  // as "imported-1.md".
  if (!name) return {"imported-" + base::random::uuid_v4() + ".md", "imported", "md"};
  const std::string_view raw = *name;
  const std::size_t dot = raw.rfind('.');
  // A dot at the start marks a hidden file, not an extension: ".notes" is all stem, and its
  // numbered form is ".notes-1.md".
  const bool has_extension = dot != std::string_view::npos && dot != 0;
  ImportName out;
  out.name = base::utf8::lossy(raw);
  out.stem = base::utf8::lossy(has_extension ? raw.substr(0, dot) : raw);
  const std::string_view extension = has_extension ? raw.substr(dot + 1) : std::string_view();
  // An extension that is not valid UTF-8 is replaced by "md" as a whole, while name and stem keep
  // their readable parts.
  out.extension = has_extension && base::utf8::is_valid(extension) ? std::string(extension) : "md";
  return out;
}

// A backslash is an ordinary character in a Linux file name but separates folders in a relative
// path, so a file called "a\b.md" is imported as "b.md" in the folder "a".
std::string as_relative(std::string candidate) {
  std::replace(candidate.begin(), candidate.end(), '\\', '/');
  return candidate;
}

std::optional<std::string> free_import_path(const Resolver& resolver, const ImportName& name) {
  // Looks at the directory entry through `entry_exists`, the same test `move_article_file` applies
  // to its destination.
  auto is_free = [&](const std::string& relative) { return !paths::entry_exists(resolver.join(relative)); };
  std::string first = as_relative(name.name);
  if (is_free(first)) return first;
  for (int i = 1; i <= kMaxImportSuffix; ++i) {
    std::string candidate = as_relative(name.stem + "-" + std::to_string(i) + "." + name.extension);
    if (is_free(candidate)) return candidate;
  }
  // Every candidate is taken; `import_file` turns this into its error text.
  return std::nullopt;
}

// An imported file's own block becomes the new article's front matter, its known
// members counting as given by the user, so nothing of it ends up in the body.
article::FrontMatter imported_front_matter(const article::SplitArticle& split) {
  // Without a block the merge starts from empty front matter and has no user values, so the body
  // is all it can draw on.
  if (!split.front_matter) return article::merge_front_matter({}, split.body, std::nullopt);
  const article::FrontMatter& fm = *split.front_matter;
  // The same block is passed twice, once as the existing front matter and once as the values given
  // by the user.
  return article::merge_front_matter(fm, split.body, fm);
}

}  // namespace

AppResult<fs::path> check_article_path(const Workspace& workspace, std::string_view relative_path) {
  auto resolver = open_checked(workspace, relative_path);
  if (!resolver) return std::unexpected(resolver.error());
  // Resolved only for the checks that go with it; the target itself is dropped.
  if (auto target = write_target(*resolver, relative_path); !target) return std::unexpected(target.error());
  return resolver->canonical();
}

AppResult<article::Article> read_article(const Workspace& workspace, std::string_view relative_path) {
  auto place = existing_article(workspace, relative_path);
  if (!place) return std::unexpected(place.error());
  return article::read_article(place->file, place->workspace);
}

AppResult<article::TrackedArticle> open_article(const Workspace& workspace, std::string_view relative_path) {
  auto place = existing_article(workspace, relative_path);
  if (!place) return std::unexpected(place.error());
  return article::read_tracked_article(*place);
}

AppResult<std::optional<article::FileState>> article_file_state(const Workspace& workspace,
                                                                std::string_view relative_path) {
  auto resolver = open_checked(workspace, relative_path);
  if (!resolver) return std::unexpected(resolver.error());
  // The empty optional is a success value here: callers must tell "no file" apart from a failed
  // check, which comes back as an error.
  if (!paths::exists(resolver->join(relative_path))) return std::nullopt;
  auto target = resolver->existing(relative_path);
  if (!target) return std::unexpected(target.error());
  return article::file_state(target->canonical);
}

AppResult<article::SaveOutcome> save_article(const Workspace& workspace, std::string_view relative_path,
                                             std::string_view content,
                                             const std::optional<article::ArticleFrontMatter>& front_matter,
                                             const std::optional<article::FileState>& read_from) {
  auto place = place_to_write(workspace, relative_path);
  if (!place) return std::unexpected(place.error());
  // `read_from` is handed on untouched; the comparison with what is on disk happens in
  // `save_if_unchanged`, next to the write.
  return article::save_if_unchanged(*place, content, front_matter, read_from);
}

AppResult<std::optional<article::TrackedArticle>> create_new_article(
    const Workspace& workspace, std::string_view relative_path, std::string_view content,
    const std::optional<article::ArticleFrontMatter>& front_matter) {
  auto resolver = open_checked(workspace, relative_path);
  if (!resolver) return std::unexpected(resolver.error());
  // Goes straight to `to_create` rather than through `write_target`, since this operation never
  // means to write to an existing file. Whether something is already there is left to
  // `article::create_new_article`, which answers with an empty optional.
  auto target = resolver->to_create(relative_path);
  if (!target) return std::unexpected(target.error());
  return article::create_new_article({*target, resolver->join(relative_path), resolver->folder()}, content,
                                     front_matter);
}

AppResult<void> write_article(const Workspace& workspace, std::string_view relative_path, std::string_view content,
                              const std::optional<article::ArticleFrontMatter>& front_matter) {
  return write_checked(workspace, relative_path, content, front_matter, article::write_article_with_front_matter);
}

AppResult<void> create_article(const Workspace& workspace, std::string_view relative_path, std::string_view content,
                               const std::optional<article::ArticleFrontMatter>& front_matter) {
  return write_checked(workspace, relative_path, content, front_matter, article::create_article_with_front_matter);
}

AppResult<void> remove_article_file(const Workspace& workspace, std::string_view relative_path) {
  auto resolver = open_checked(workspace, relative_path);
  if (!resolver) return std::unexpected(resolver.error());
  // A file removed outside the program still has its row and versions to drop.
  if (!paths::exists(resolver->join(relative_path))) return {};
  // Resolved only once the file is known to be there, so that a missing one ends in success above
  // and not in a resolver error.
  auto target = resolver->existing(relative_path);
  if (!target) return std::unexpected(target.error());
  // unlink, not remove: a folder is not an article and stays.
  if (::unlink(target->entry.c_str()) != 0) {
    return std::unexpected(AppError::path_resolution("remove article file: " + base::fs::last_error().message()));
  }
  return {};
}

AppResult<void> forget_article(infra::sqlite::Connection& conn, const fs::path& workspace,
                               std::string_view relative_path) {
  // The result is held back until the versions have been dealt with; returning early on a failure
  // would leave them behind.
  auto removed = WorkspaceIndex::delete_article(conn, workspace, relative_path);
  // The history is addressed by the relative path alone, without the workspace folder that the
  // index call takes.
  if (auto dropped = infra::article_history::delete_by_path(conn, relative_path); !dropped) {
    base::log::warn(kLogTarget, "failed to delete saved versions of {}: {}", relative_path, dropped.error().message());
  }
  return removed;
}

std::string ArticleMove::audit_details() const {
  // Built on the first call and shared by later ones. `moved` is left out of the form, so it does
  // not appear in the audit text.
  static const auto form = std::move(base::json::Form<ArticleMove>("ArticleMove")
                                         .required("from", &ArticleMove::from)
                                         .required("to", &ArticleMove::to));
  // Both texts come from JSON arguments, so they are UTF-8 and writing cannot fail.
  return base::json::write_compact(form.write(*this)).value_or(std::string());
}

// For example, " /notes\Plan.MD " is trimmed, loses its leading slash and becomes "notes/Plan.MD",
// whose ending already counts as ".md". "draft.txt" becomes "draft.txt.md": another extension is
// kept, not replaced.
std::string normalise_rename_target(std::string_view to_relative_path) {
  std::string_view trimmed = base::utf8::trim_whitespace(to_relative_path);
  // For an empty text or one made of slashes alone the search returns npos; the minimum turns that
  // into the full length, because removing more than the view holds is undefined.
  trimmed.remove_prefix(std::min(trimmed.find_first_not_of('/'), trimmed.size()));
  std::string target(trimmed);
  std::replace(target.begin(), target.end(), '\\', '/');
  if (!base::ascii::ends_with_ignoring_case(target, ".md")) target += ".md";
  return target;
}

AppResult<ArticleMove> move_article_file(const Workspace& workspace, std::string_view from_relative_path,
                                         std::string_view to_relative_path) {
  if (auto valid = paths::validate_relative_path(from_relative_path); !valid) return std::unexpected(valid.error());
  // Starts as not moved. Only a completed rename changes that, and `follow_moved_article` and
  // `current` depend on it.
  ArticleMove move{std::string(from_relative_path), normalise_rename_target(to_relative_path), false};
  // Checks the normalised target rather than the text received, since normalising can change the
  // path and this is the form that gets used.
  if (auto valid = paths::validate_relative_path(move.to); !valid) return std::unexpected(valid.error());
  // A copy for the comparison only: "a\b.md" and "a/b.md" count as the same place, while
  // `move.from` stays as received for the lookup, the index and the audit text.
  std::string from_slashes = move.from;
  std::replace(from_slashes.begin(), from_slashes.end(), '\\', '/');
  auto folder = folder::require_workspace(workspace);
  if (!folder) return std::unexpected(folder.error());
  // Returns before the file is looked for, so a rename to the same path succeeds whether or not
  // the article exists.
  if (from_slashes == move.to) return move;

  auto resolver = Resolver::open(*folder);
  if (!resolver) return std::unexpected(resolver.error());
  if (!paths::exists(resolver->join(move.from))) return std::unexpected(AppError::article_not_found(move.from));
  auto source = resolver->existing(move.from);
  if (!source) return std::unexpected(source.error());
  auto destination = resolver->to_create(move.to);
  if (!destination) return std::unexpected(destination.error());
  // Gives the clear message for a taken target, and is the check that the fallback in
  // `rename_no_replace` counts on. Keep it ahead of the rename.
  if (paths::entry_exists(*destination)) {
    return std::unexpected(AppError::path_resolution("target already exists: " + move.to));
  }
  std::error_code ec;
  // Done after the checks on source and destination, so a move refused by them leaves no new
  // folders behind. Folders that already exist are no error.
  fs::create_directories(destination->parent_path(), ec);
  if (ec) return std::unexpected(AppError::path_resolution("create parent dir: " + ec.message()));
  if (auto renamed = rename_no_replace(source->entry, *destination); !renamed) {
    return std::unexpected(AppError::path_resolution("rename article file: " + renamed.error().message()));
  }
  move.moved = true;
  return move;
}

AppResult<void> follow_moved_article(infra::sqlite::Connection& conn, const fs::path& workspace,
                                     const ArticleMove& move) {
  // Source and target were the same place, so deleting the row of `from` here would drop an
  // article that is still there.
  if (!move.moved) return {};
  auto indexed = WorkspaceIndex::delete_article(conn, workspace, move.from);
  // Runs only when the old row is gone; otherwise the first failure is kept and returned.
  if (indexed) indexed = WorkspaceIndex::update_article(conn, workspace, move.to);
  // Does not depend on `indexed`: the versions follow the file, which has already moved.
  if (auto renamed = infra::article_history::rename_path(conn, move.from, move.to); !renamed) {
    base::log::warn(kLogTarget, "failed to move saved versions of {} to {}: {}", move.from, move.to,
                    renamed.error().message());
  }
  return indexed;
}

std::expected<std::string, std::string> import_file(const Workspace& workspace, std::string_view file_path) {
  auto folder = folder::require_workspace(workspace);
  if (!folder) return std::unexpected(folder.error().message());
  struct stat st;
  const fs::path source{std::string(file_path)};
  // The NUL test must come first: `c_str()` ends at the first NUL, so `stat` would look at a
  // shorter path than the one given. `stat` follows links, so a link to a regular file is
  // accepted, while folders and devices are refused.
  if (file_path.find('\0') != std::string_view::npos || ::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::unexpected(AppError::path_resolution("not a file: " + std::string(file_path)).message());
  }
  // Read before a name is chosen or a folder made, so a source that cannot be read leaves the
  // workspace as it was.
  auto text = article::read_utf8_file(source);
  if (!text) return std::unexpected(text.error().payload());

  auto resolver = Resolver::open(*folder);
  if (!resolver) return std::unexpected(resolver.error().message());
  auto relative = free_import_path(*resolver, import_name(file_path));
  if (!relative) {
    return std::unexpected(AppError::path_resolution("could not generate unique file name").message());
  }
  // The candidate comes from a file name outside the workspace, with its backslashes turned into
  // slashes, so it has to pass the same check as a path from the front end.
  if (auto valid = paths::validate_relative_path(*relative); !valid) return std::unexpected(valid.error().message());
  auto target = resolver->to_create(*relative);
  if (!target) return std::unexpected(target.error().message());
  std::error_code ec;
  // Usually the parent is the workspace folder itself; a name that held a backslash can need a
  // subfolder.
  fs::create_directories(target->parent_path(), ec);
  if (ec) return std::unexpected(ec.message());

  const article::SplitArticle split = article::split_front_matter(*text);
  // Only the body after the block is written as text; the block's members return through the
  // merged front matter, so the new file does not carry them twice.
  if (auto written = article::write_article_file(*target, imported_front_matter(split), split.body); !written) {
    return std::unexpected(written.error().message());
  }
  // Moves the string out of the optional; the caller needs this path to index and read the new
  // article.
  return std::move(*relative);
}

}  // namespace postwren::workspace::operations
