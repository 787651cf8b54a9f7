#include "commands/recovery.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <climits>
#include <nlohmann/json.hpp>

#include "base/json/text_writer.hpp"
#include "base/log.hpp"
#include "commands/state_steps.hpp"
#include "workspace/operations.hpp"
#include "workspace/paths.hpp"

namespace postwren::commands::recovery {

namespace {

namespace fs = std::filesystem;
namespace operations = postwren::workspace::operations;
namespace paths = postwren::workspace::paths;
using infra::config::AppConfig;
using infra::recovery::CopyMeta;
using infra::recovery::CopyName;
using Json = base::json::Value;

constexpr std::string_view kLogTarget = "postwren_lib::commands::recovery";

std::unexpected<std::string> refused(std::string_view why) {
  return std::unexpected("recovery copy refused: " + std::string(why));
}

std::unexpected<std::string> out_of_step(std::string_view why) {
  return std::unexpected(std::string(kOutOfStep) + std::string(why));
}

// The name a workspace gives its copies: the folder as the page names it, in its
// lexical normal form ("/w/" and "/w" are one workspace). Nothing on disk is looked at.
CommandResult<std::string> workspace_key(std::string_view workspace) {
  const fs::path folder{std::string(workspace)};
  if (workspace.find('\0') != std::string_view::npos || !folder.is_absolute()) {
    return refused("the workspace is not an absolute path");
  }
  return paths::path_text(paths::normalise_lexically(folder));
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The workspace named, or the chosen one.
CommandResult<std::string> workspace_of(commands::AppState& state, const std::optional<std::string>& workspace) {
  if (workspace) return workspace_key(*workspace);
  auto chosen = with_settings(state, [](AppConfig& config) -> CommandResult<std::string> {
    if (!config.workspace_dir) return failure(AppError::workspace_not_selected());
    return config.workspace_dir->native();
  });
  if (!chosen) return chosen;
  return workspace_key(*chosen);
}

// The article's path as it names its copy: "./a.md", ".//a.md" and "a.md/" are all
// "a.md". Nothing on disk is looked at.
CommandResult<std::string> copy_path(std::string_view relative) {
  if (auto valid = paths::validate_relative_path(relative); !valid) return failure(valid.error());
  std::string out;
  for (const auto part : paths::components(relative)) {
    if (part == ".") continue;
    if (!out.empty()) out += '/';
    out += part;
  }
  if (out.empty()) return failure(AppError::path_resolution("invalid relative path"));
  return out;
}

// The copy a command names: its workspace (the one named, or the chosen one) and the
// article's path as it names its copy.
CommandResult<CopyName> copy_name(commands::AppState& state, const std::optional<std::string>& workspace,
                                  std::string_view relative_path) {
  auto key = workspace_of(state, workspace);
  if (!key) return std::unexpected(key.error());
  auto relative = copy_path(relative_path);
  if (!relative) return std::unexpected(relative.error());
  return CopyName{*key, *relative};
}

// What no save of the article could write by its name is no copy of it either: a name
// or a path longer than the system takes. What the disk holds at the article's place (a
// folder another program put there, a folder turned into a link) refuses nothing: it
// may change again, and the writer's text must not lose its copy meanwhile; the save
// says why it cannot write.
CommandResult<void> check_savable(const std::string& workspace, const std::string& relative) {
  for (const auto part : paths::components(relative)) {
    if (part.size() > NAME_MAX) return refused(fmt::format("a name in {} is longer than {} bytes", relative, NAME_MAX));
  }
  if (workspace.size() + 1 + relative.size() >= PATH_MAX) {
    return refused(fmt::format("the path of {} is longer than {} bytes", relative, PATH_MAX - 1));
  }
  return {};
}

std::unexpected<std::string> too_large(std::string_view what, std::size_t limit) {
  return refused(fmt::format("{} is larger than {} bytes", what, limit));
}

CommandResult<void> check_sizes(const std::map<std::string, std::string>& fields,
                                const std::optional<std::string>& body, const std::optional<Json>& read_from,
                                std::uint64_t max_body) {
  if (body && body->size() > max_body) return too_large("the body", max_body);
  if (fields.size() > kMaxFields) return refused(fmt::format("more than {} fields", kMaxFields));
  for (const auto& [name, text] : fields) {
    if (name.size() + text.size() > kMaxFieldBytes) return too_large("the field `" + name + "`", kMaxFieldBytes);
  }
  if (read_from && base::json::write_compact_lossy(*read_from).size() > kMaxReadFromBytes) {
    return too_large("`readFrom`", kMaxReadFromBytes);
  }
  return {};
}

// The article's body as the editor read it from its file, when the file is still in
// that state: what changes sent over the file build on.
CommandResult<std::string> file_body(commands::AppState& state, const std::string& workspace,
                                     const std::string& relative, const postwren::workspace::article::FileState& read) {
  auto opened =
      with_settings(state, [&](AppConfig& config) -> CommandResult<postwren::workspace::article::TrackedArticle> {
        if (!config.workspace_dir || workspace_key(config.workspace_dir->native()) != workspace) {
          return out_of_step("the workspace is not the chosen one");
        }
        return command_result(operations::open_article(config.workspace_dir, relative));
      });
  if (!opened) return out_of_step("the article's file cannot be read: " + opened.error());
  if (!postwren::workspace::article::same_bytes(opened->read_from, read)) {
    return out_of_step("the article's file is not the one the editor read");
  }
  return std::move(opened->article.content);
}

Json kept_value(const infra::recovery::Kept& kept) {
  Json evicted = Json::array();
  for (const auto& name : kept.evicted) {
    evicted.push_back(Json{{"workspace", name.workspace}, {"relativePath", name.relative_path}});
  }
  return Json{{"revision", kept.meta.revision}, {"evicted", std::move(evicted)}};
}

// A copy as the page sees it: its meta and whether its workspace folder is gone.
Json listed_value(const CopyMeta& meta, bool workspace_gone) {
  Json value = infra::recovery::to_value(meta);
  value["workspaceGone"] = workspace_gone;
  return value;
}

}  // namespace

CommandResult<Json> keep_recovery_copy(commands::AppState& state, std::optional<std::string> workspace,
                                       std::string relative_path, std::map<std::string, std::string> fields,
                                       std::optional<Json> read_from, std::optional<std::string> body,
                                       std::optional<CopyBase> base, std::optional<std::vector<TextChange>> changes) {
  if (auto sized = check_sizes(fields, body, read_from, state.recovery.bounds().body_bytes); !sized) {
    return std::unexpected(sized.error());
  }
  auto key = workspace_of(state, workspace);
  if (!key) return std::unexpected(key.error());
  auto relative = copy_path(relative_path);
  if (!relative) return std::unexpected(relative.error());
  if (auto savable = check_savable(*key, *relative); !savable) return std::unexpected(savable.error());
  if (!body && !base) return refused("neither a body nor the changes over a base were given");
  CopyMeta meta{
      .workspace = *key, .relative_path = *relative, .fields = std::move(fields), .read_from = std::move(read_from)};
  const auto edits = changes.value_or(std::vector<TextChange>{});

  if (!body && base->file) {
    auto over = file_body(state, *key, *relative, *base->file);
    if (!over) return std::unexpected(over.error());
    auto bytes = infra::recovery::byte_changes(*over, edits);
    body = bytes ? infra::recovery::files::apply(*over, *bytes) : std::nullopt;
    if (!body) return out_of_step("the changes do not fit the article's file");
    if (body->size() > state.recovery.bounds().body_bytes)
      return too_large("the body", state.recovery.bounds().body_bytes);
  }
  if (body) {
    auto kept = state.recovery.keep(std::move(meta), *body);
    if (!kept) return failure(kept.error());
    return kept_value(*kept);
  }
  if (!base->revision) return refused("the base names neither a file nor a revision");
  auto kept = state.recovery.keep_changes(std::move(meta), *base->revision, edits);
  if (!kept) return failure(kept.error());
  if (!*kept) {
    if (kept->error() == infra::recovery::ChangesRefused::TooLarge) {
      return too_large("the body", state.recovery.bounds().body_bytes);
    }
    return out_of_step("the copy kept is not the one the changes build on");
  }
  return kept_value(**kept);
}

CommandResult<Json> list_recovery_copies(commands::AppState& state) {
  auto chosen = with_settings(state, [](AppConfig& config) -> CommandResult<std::optional<std::string>> {
    if (!config.workspace_dir) return std::nullopt;
    return config.workspace_dir->native();
  });
  if (!chosen) return std::unexpected(chosen.error());
  auto copies = state.recovery.list();
  if (!copies) return failure(copies.error());
  // A copy belongs to the chosen workspace by its name, or by the folder both names
  // lead to (a link to it, or its folder named as it really is).
  std::map<std::string, std::optional<fs::path>> folders;  // workspace -> canonical folder
  const auto canonical = [&](const std::string& workspace) -> const std::optional<fs::path>& {
    auto [it, added] = folders.try_emplace(workspace);
    if (added && is_folder(workspace)) {
      std::error_code ec;
      auto real = fs::canonical(workspace, ec);
      it->second = ec ? fs::path(workspace) : real;
    }
    return it->second;
  };
  std::optional<std::string> chosen_key;
  if (*chosen) {
    if (auto key = workspace_key(**chosen)) chosen_key = *key;
  }
  Json out = Json::array();
  for (const auto& meta : *copies) {
    const auto& folder = canonical(meta.workspace);
    const bool chosen_one = chosen_key && (meta.workspace == *chosen_key ||
                                           (folder && canonical(*chosen_key) && *folder == *canonical(*chosen_key)));
    if (!folder || chosen_one) out.push_back(listed_value(meta, !folder));
  }
  return out;
}

CommandResult<Json> read_recovery_copy(commands::AppState& state, std::optional<std::string> workspace,
                                       std::string relative_path) {
  auto name = copy_name(state, workspace, relative_path);
  if (!name) return std::unexpected(name.error());
  auto copy = state.recovery.read(*name);
  if (!copy) return failure(copy.error());
  if (!*copy) return std::unexpected("no recovery copy of " + name->relative_path);
  Json value = listed_value((*copy)->meta, !is_folder((*copy)->meta.workspace));
  value["body"] = std::move((*copy)->body);
  return value;
}

CommandResult<void> discard_recovery_copy(commands::AppState& state, std::optional<std::string> workspace,
                                          std::string relative_path) {
  auto name = copy_name(state, workspace, relative_path);
  if (!name) return std::unexpected(name.error());
  return command_result(state.recovery.discard(*name));
}

void follow_renamed_article(commands::AppState& state, const fs::path& workspace, const std::string& from_relative_path,
                            const std::string& to_relative_path) {
  auto key = workspace_key(workspace.native());
  auto from = copy_path(from_relative_path);
  auto to = copy_path(to_relative_path);
  if (!key || !from || !to) return;
  if (auto moved = state.recovery.move(CopyName{*key, *from}, CopyName{*key, *to}); !moved) {
    base::log::warn(kLogTarget, "the recovery copy of {} did not follow it to {}: {}", *from, *to,
                    moved.error().message());
  }
}

}  // namespace postwren::commands::recovery

namespace postwren::base::json {

Result<commands::recovery::CopyBase> Reader<commands::recovery::CopyBase>::read(const Node& node) {
  using B = commands::recovery::CopyBase;
  static const auto record =
      std::move(Record<B>("CopyBase").optional("file", &B::file).optional("revision", &B::revision));
  return record.read(node);
}

}  // namespace postwren::base::json
