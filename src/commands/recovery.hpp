// The recovery-copy commands: the page hands the editor's unsaved state to the back
// end, which keeps it in the application-data folder until the text is saved or given
// up, and hands it back when the program starts again or another workspace is chosen.
// A copy is named by its workspace (the folder as the page names it, in its lexical
// normal form) and its article's normalised path; keeping, reading and discarding one
// never depend on the workspace folder being there. They run off the main thread; the
// page sends one at a time, so each builds on the one before it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json/record_reader.hpp"
#include "base/json/value.hpp"
#include "infra/recovery.hpp"
#include "workspace/article/editor_file.hpp"

namespace postwren::commands {
struct AppState;
}

namespace postwren::commands::recovery {

using infra::recovery::TextChange;

// What one copy may hold beside its body (whose bound is the store's): room for an
// article's fields, not for whatever a page might send.
inline constexpr std::size_t kMaxFields = 32;
inline constexpr std::size_t kMaxFieldBytes = 256u << 10;
inline constexpr std::size_t kMaxReadFromBytes = 64u << 10;

// The start of the refusal of changes that build on a copy or file the back end does
// not hold as the page thinks: the page sends the whole text instead.
inline constexpr std::string_view kOutOfStep = "recovery copy out of step: ";

// What changes build on: the article's file as the editor read it (`file`: the state
// it was read in), or the copy kept at `revision`.
struct CopyBase {
  std::optional<postwren::workspace::article::FileState> file;
  std::optional<std::uint64_t> revision;
};

// keep_recovery_copy: keeps the editor's state of the article in `workspace` (the
// chosen one when not given): its fields, what it was read from, and the whole text
// (`body`) or its `changes` over `base`, in place of its last copy. Gives {"revision":
// the copy's revision, "evicted": [{workspace, relativePath}] of the copies removed to
// make room}.
std::expected<base::json::Value, std::string> keep_recovery_copy(
    commands::AppState& state, std::optional<std::string> workspace, std::string relative_path,
    std::map<std::string, std::string> fields, std::optional<base::json::Value> read_from,
    std::optional<std::string> body, std::optional<CopyBase> base, std::optional<std::vector<TextChange>> changes);
// list_recovery_copies: the copies of the chosen workspace and those whose workspace
// folder is gone, newest first, without their bodies; each with "workspaceGone".
std::expected<base::json::Value, std::string> list_recovery_copies(commands::AppState& state);
// read_recovery_copy: one copy with its body ("no recovery copy of {path}").
std::expected<base::json::Value, std::string> read_recovery_copy(commands::AppState& state,
                                                                 std::optional<std::string> workspace,
                                                                 std::string relative_path);
// discard_recovery_copy: removes the article's copy (the text was saved or given up);
// it touches nothing but the recovery folder.
std::expected<void, std::string> discard_recovery_copy(commands::AppState& state, std::optional<std::string> workspace,
                                                       std::string relative_path);

// The copy of an article follows it to its new path (the article was renamed in
// `workspace`, the chosen folder). A failure is logged: the page keeps its text anew.
void follow_renamed_article(commands::AppState& state, const std::filesystem::path& workspace,
                            const std::string& from_relative_path, const std::string& to_relative_path);

}  // namespace postwren::commands::recovery

namespace postwren::base::json {
template <>
struct Reader<commands::recovery::CopyBase> {
  static Result<commands::recovery::CopyBase> read(const Node& node);
};
}  // namespace postwren::base::json
