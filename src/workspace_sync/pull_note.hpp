// The note that a pull of the workspace has begun writing and not finished: a file in
// the application-data folder, written before a pull writes its first file and removed
// once a pull has brought the whole branch in. A pull cut short (kill -9, a power cut,
// a failed request) leaves the workspace part old and part new, and the files it did
// not reach would count as local changes: a push would send their older content back
// over the branch. While the note is there a push refuses and status says so.
//
//   auto hold = note.begin(workspace, repo, branch);   // before the first write
//   ... write and remove files ...
//   hold->finished();                                   // the whole branch is in
//
// Thread rules: one PullNote per data folder (AppState holds it); any thread may call
// it, and pulls may run side by side: the note goes only when the last pull running
// has finished.
#pragma once

#include <filesystem>
#include <mutex>
#include <string_view>
#include <utility>

#include "base/errors.hpp"

namespace postwren::workspace_sync {

// What a push answers, and status reports, while a pull has not finished.
inline constexpr std::string_view kUnfinishedPull = "the last pull did not finish; pull again first";

class PullNote {
 public:
  // The note is "unfinished-pull.json" in `folder`.
  explicit PullNote(std::filesystem::path folder);
  PullNote(const PullNote&) = delete;
  PullNote& operator=(const PullNote&) = delete;

  // Whether a pull began writing and has not finished, in this run of the program or
  // in an earlier one.
  bool unfinished() const;

  // One pull's part in the note. Dropped without finished(), it leaves the note.
  class Hold {
   public:
    Hold(Hold&& other) noexcept : note_(std::exchange(other.note_, nullptr)) {}
    Hold& operator=(Hold&&) = delete;
    ~Hold();

    // The pull brought the whole branch in.
    void finished();

   private:
    friend class PullNote;
    explicit Hold(PullNote& note) : note_(&note) {}
    PullNote* note_;
  };

  // Writes the note, saying what is pulled into where and since when, before a pull
  // writes anything. Fails (Io) when the note cannot be written: the pull must then
  // write nothing.
  AppResult<Hold> begin(const std::filesystem::path& workspace, std::string_view repo, std::string_view branch);

 private:
  void end(bool finished);

  const std::filesystem::path file_;
  std::mutex mutex_;
  int running_ = 0;  // pulls between begin and end
};

}  // namespace postwren::workspace_sync
