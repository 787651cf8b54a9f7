#include "workspace_sync/pull_note.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "base/ascii.hpp"
#include "base/fs.hpp"
#include "base/json/form.hpp"
#include "base/log.hpp"
#include "base/timestamp.hpp"
#include "workspace_sync/github_client.hpp"

namespace postwren::workspace_sync {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "postwren_lib::sync::workspace_sync";
constexpr const char* kNoteName = "unfinished-pull.json";

// What the note says of one target, for whoever finds it: the settings as the pull
// had them.
struct Note {
  std::string workspace;
  std::string repo;
  std::string branch;
  std::string started_at;
};

const base::json::Form<Note>& note_form() {
  static const auto form = std::move(base::json::Form<Note>("UnfinishedPull")
                                         .required("workspace", &Note::workspace)
                                         .required("repo", &Note::repo)
                                         .required("branch", &Note::branch)
                                         .required("startedAt", &Note::started_at));
  return form;
}

// The targets the note names, in the order their pulls began: none without a note;
// nothing when it cannot be read, also when something else than a regular file
// stands in its place (a FIFO there is never waited on). An earlier version wrote one
// target alone.
std::optional<std::vector<Note>> read_notes(const fs::path& file) {
  auto text = base::fs::read_regular_file(file);
  if (!text) {
    if (text.error() == std::errc::no_such_file_or_directory) return std::vector<Note>{};
    return std::nullopt;
  }
  auto node = base::json::parse(*text);
  if (!node) return std::nullopt;
  std::vector<Note> notes;
  if (node->kind == base::json::Kind::Object) {
    auto note = note_form().read(*node);
    if (!note) return std::nullopt;
    notes.push_back(std::move(*note));
    return notes;
  }
  if (node->kind != base::json::Kind::Array) return std::nullopt;
  for (const auto& item : node->items) {
    auto note = note_form().read(item);
    if (!note) return std::nullopt;
    notes.push_back(std::move(*note));
  }
  return notes;
}

AppResult<void> write_notes(const fs::path& file, const std::vector<Note>& notes) {
  base::json::Value list = base::json::Value::array();
  for (const auto& note : notes) list.push_back(note_form().write(note));
  if (auto written = base::fs::write_atomic(file, base::json::write_compact_lossy(list), 0600); !written) {
    return std::unexpected(AppError::io(written.error()));
  }
  return {};
}

// The folder as the system finds it, links followed as far as it exists, without a
// final separator.
std::string folder_key(const fs::path& folder) {
  std::error_code error;
  fs::path found = fs::weakly_canonical(folder, error);
  if (error) found = folder.lexically_normal();
  if (!found.has_filename() && found.has_relative_path()) found = found.parent_path();
  return found.string();
}

// "owner/name" in lower case; a setting that names no repository stays as it is.
std::string repo_key(std::string_view repo) {
  auto name = github::parse_repo(repo);
  if (!name) return std::string(repo);
  return base::ascii::to_lower(name->owner + "/" + name->name);
}

}  // namespace

PullNote::PullNote(fs::path folder) : file_(std::move(folder) / kNoteName) {}

PullNote::Target PullNote::target_of(const fs::path& workspace, std::string_view repo, std::string_view branch) {
  return Target{folder_key(workspace), repo_key(repo), std::string(branch)};
}

bool PullNote::unfinished(const fs::path& workspace, std::string_view repo, std::string_view branch) const {
  const auto notes = read_notes(file_);
  if (!notes) return true;
  const Target target = target_of(workspace, repo, branch);
  return std::any_of(notes->begin(), notes->end(),
                     [&](const Note& note) { return target_of(note.workspace, note.repo, note.branch) == target; });
}

AppResult<PullNote::Hold> PullNote::begin(const fs::path& workspace, std::string_view repo, std::string_view branch) {
  Target target = target_of(workspace, repo, branch);
  std::lock_guard lock(mutex_);
  // A note that cannot be read gives way to this one.
  std::vector<Note> notes = read_notes(file_).value_or(std::vector<Note>{});
  const bool noted = std::any_of(notes.begin(), notes.end(), [&](const Note& note) {
    return target_of(note.workspace, note.repo, note.branch) == target;
  });
  if (!noted) {
    notes.push_back({workspace.string(), std::string(repo), std::string(branch),
                     base::timestamp::rfc3339(base::timestamp::now(), base::timestamp::Zone::Z)});
    if (auto written = write_notes(file_, notes); !written) return std::unexpected(written.error());
  }
  ++running_[target];
  return Hold(*this, std::move(target));
}

void PullNote::end(const Target& target, bool finished) {
  std::lock_guard lock(mutex_);
  const auto running = running_.find(target);
  if (--running->second > 0) return;
  running_.erase(running);
  if (!finished) return;
  std::vector<Note> left = read_notes(file_).value_or(std::vector<Note>{});
  std::erase_if(left, [&](const Note& note) { return target_of(note.workspace, note.repo, note.branch) == target; });
  if (!left.empty()) {
    if (auto written = write_notes(file_, left); !written) {
      base::log::warn(kLogTarget, "cannot take a finished pull out of the note {}: {}", file_.string(),
                      written.error().message());
    }
  } else if (::unlink(file_.c_str()) != 0 && errno != ENOENT) {
    base::log::warn(kLogTarget, "cannot remove the note of a finished pull {}: {}", file_.string(),
                    std::strerror(errno));
  }
}

PullNote::Hold::~Hold() {
  if (note_) note_->end(target_, false);
}

void PullNote::Hold::finished() {
  if (note_) std::exchange(note_, nullptr)->end(target_, true);
}

}  // namespace postwren::workspace_sync
