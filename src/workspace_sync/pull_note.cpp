#include "workspace_sync/pull_note.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/fs.hpp"
#include "base/json/form.hpp"
#include "base/log.hpp"
#include "base/timestamp.hpp"

namespace postwren::workspace_sync {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "postwren_lib::sync::workspace_sync";
constexpr const char* kNoteName = "unfinished-pull.json";

// What the note says, for whoever finds it.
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

}  // namespace

PullNote::PullNote(fs::path folder) : file_(std::move(folder) / kNoteName) {}

bool PullNote::unfinished() const {
  std::error_code error;
  // A note that cannot even be looked at is taken to be there.
  return fs::symlink_status(file_, error).type() != fs::file_type::not_found;
}

AppResult<PullNote::Hold> PullNote::begin(const fs::path& workspace, std::string_view repo, std::string_view branch) {
  const Note note{workspace.string(), std::string(repo), std::string(branch),
                  base::timestamp::rfc3339(base::timestamp::now(), base::timestamp::Zone::Z)};
  std::lock_guard lock(mutex_);
  const std::string text = base::json::write_compact_lossy(note_form().write(note));
  if (auto written = base::fs::write_atomic(file_, text, 0600); !written) {
    return std::unexpected(AppError::io(written.error()));
  }
  ++running_;
  return Hold(*this);
}

void PullNote::end(bool finished) {
  std::lock_guard lock(mutex_);
  if (--running_ > 0 || !finished) return;
  if (::unlink(file_.c_str()) != 0 && errno != ENOENT) {
    base::log::warn(kLogTarget, "cannot remove the note of a finished pull {}: {}", file_.string(),
                    std::strerror(errno));
  }
}

PullNote::Hold::~Hold() {
  if (note_) note_->end(false);
}

void PullNote::Hold::finished() {
  if (note_) std::exchange(note_, nullptr)->end(true);
}

}  // namespace postwren::workspace_sync
