// The note that a pull of the workspace has begun writing and not finished: a file in
// the application-data folder naming each workspace, repository and branch whose pull
// did not finish, written before a pull writes its first file; a target leaves it once
// a pull of it has brought the whole branch in. A pull cut short (kill -9, a power cut,
// a failed request) leaves the workspace part old and part new, and the files it did
// not reach would count as local changes: a push to that branch would send their older
// content back over it. While the note names a push's target, the push refuses and
// status says so; other targets go ahead.
//
// Two spellings of one target are one target: the workspace folder as the system finds
// it (links followed), the repository as owner and name (GitHub's names do not depend
// on case), the branch as it is. A note that cannot be read could name any target: it
// holds up every push, and a pull that begins takes its place.
//
//   auto hold = note.begin(workspace, repo, branch);   // before the first write
//   ... write and remove files ...
//   hold->finished();                                   // the whole branch is in
//
// Thread rules: one PullNote per data folder (AppState holds it); any thread may call
// it, and pulls may run side by side: a target leaves the note only when the last pull
// of it running has finished.
#pragma once

#include <compare>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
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

  // Whether a pull of this workspace, repository (as configured) and branch began
  // writing and has not finished, in this run of the program or in an earlier one.
  bool unfinished(const std::filesystem::path& workspace, std::string_view repo, std::string_view branch) const;

 private:
  // A target in the form in which two spellings of it are equal.
  struct Target {
    std::string workspace;
    std::string repo;
    std::string branch;
    auto operator<=>(const Target&) const = default;
  };

 public:
  // One pull's part in the note. Dropped without finished(), it leaves its target in
  // the note.
  class Hold {
   public:
    Hold(Hold&& other) noexcept : note_(std::exchange(other.note_, nullptr)), target_(std::move(other.target_)) {}
    Hold& operator=(Hold&&) = delete;
    ~Hold();

    // The pull brought the whole branch in.
    void finished();

   private:
    friend class PullNote;
    Hold(PullNote& note, Target target) : note_(&note), target_(std::move(target)) {}
    PullNote* note_;
    Target target_;
  };

  // Adds the target to the note, saying what is pulled into where and since when,
  // before a pull writes anything. Fails (Io) when the note cannot be written: the
  // pull must then write nothing.
  AppResult<Hold> begin(const std::filesystem::path& workspace, std::string_view repo, std::string_view branch);

 private:
  static Target target_of(const std::filesystem::path& workspace, std::string_view repo, std::string_view branch);
  void end(const Target& target, bool finished);

  const std::filesystem::path file_;
  std::mutex mutex_;               // for the note's changes
  std::map<Target, int> running_;  // pulls between begin and end, by target
};

}  // namespace postwren::workspace_sync
