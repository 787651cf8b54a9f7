// Recovery copies: the editor's unsaved state kept in the application-data folder, so
// that text typed but not saved outlives a crash, a kill, a hung page or its workspace
// folder going away, and is offered back later. A copy is named by its workspace and
// its article's path, as the editor names them; keeping one never looks at the
// workspace. Its files (recovery_files.hpp) have mode 0600 in a folder of mode 0700: a
// copy holds the writer's text, which is nobody else's to read. The store reads and
// writes only regular files in its own folder and follows no link.
//
// A keep costs what changed, not the article's size: the editor hands its changes since
// the revision last kept, which go into the copy's journal; the whole body is written
// only when there is nothing to build on, or once the journal outgrows it. Listing
// reads the copies' small meta files, never their bodies.
//
// The store is bounded in copies and bytes: a keep past either bound removes the
// copies kept longest ago (never the one being kept) and says which.
//
// Thread rules: a store may be used from any thread; its calls take effect one at a
// time. It assumes it is the only writer of its folder (one program runs per data
// folder), and takes in what another left there when it lists.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "base/json/record_reader.hpp"
#include "infra/recovery_files.hpp"

namespace postwren::infra::recovery {

// The name of the folder in the application-data folder.
inline constexpr std::string_view kFolderName = "recovery";

// Which copy: the workspace and the article's path inside it.
struct CopyName {
  std::string workspace;
  std::string relative_path;

  friend bool operator==(const CopyName&, const CopyName&) = default;
};

// A copy with its body.
struct RecoveryCopy {
  CopyMeta meta;
  std::string body;
};

// One change of the editor: the text between positions `from` and `to` replaced by
// `insert`, positions counted in UTF-16 code units of the body before the change set
// (as the page's editor counts them). JSON: the array [from, to, insert].
struct TextChange {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::string insert;
};

// The editor's changes as byte changes of `body` (UTF-8); nothing when they are not
// ascending and apart, reach past its end or fall inside a character.
std::optional<std::vector<ByteChange>> byte_changes(std::string_view body, const std::vector<TextChange>& changes);

struct Bounds {
  std::size_t copies = 1000;
  std::uint64_t bytes = std::uint64_t{1} << 30;
  // The largest body a copy holds.
  std::uint64_t body_bytes = std::uint64_t{20} << 20;
};

// A keep done: the copy as kept, and the copies it removed to stay within the bounds.
struct Kept {
  CopyMeta meta;
  std::vector<CopyName> evicted;
};

// Why changes were not kept: the copy is not at the revision they build on (or they
// do not fit its body), or the body they make is larger than the bound.
enum class ChangesRefused { OutOfStep, TooLarge };

class RecoveryStore {
 public:
  // The store keeps its files in `folder`, made when the first copy is kept.
  explicit RecoveryStore(std::filesystem::path folder, Bounds bounds = {});

  const std::filesystem::path& folder() const { return folder_; }
  const Bounds& bounds() const { return bounds_; }

  // Readies the folder, when there is one: a real folder of mode 0700 (a link in its
  // place is removed), copies in the one-file form of earlier versions taken in. Each
  // later call readies it too.
  AppResult<void> prepare();

  // Keeps `body` with `meta` (its revision, time and places set here) in place of any
  // copy of the same article. A body above the bound fails (AppError::io).
  AppResult<Kept> keep(CopyMeta meta, std::string_view body);

  // Keeps the article's copy at `base_revision` with `changes` made and the rest of
  // `meta` (fields, readFrom) in place of its own.
  AppResult<std::expected<Kept, ChangesRefused>> keep_changes(CopyMeta meta, std::uint64_t base_revision,
                                                              const std::vector<TextChange>& changes);

  // Every copy, newest first. A file that holds no copy of its own is left where it
  // is and skipped (logged): it may still hold text a person can read.
  AppResult<std::vector<CopyMeta>> list();

  // The copy with its body, or nothing when there is none.
  AppResult<std::optional<RecoveryCopy>> read(const CopyName& name);

  // Removes the copy, if there is one.
  AppResult<void> discard(const CopyName& name);

  // Gives the copy of `from` the name `to` (its article was renamed): at every moment
  // one of the two holds it. A copy of `to` is replaced. Nothing when `from` has none.
  AppResult<void> move(const CopyName& from, const CopyName& to);

 private:
  // A copy the store knows of, and the identity of its meta file when it was read.
  struct Entry {
    CopyMeta meta;
    std::uint64_t disk_bytes = 0;
    std::uint64_t inode = 0;
    std::int64_t modified_ns = 0;
  };
  // The body of the copy kept last, so that the next changes need not read it back.
  struct CachedBody {
    std::string id;
    std::uint64_t revision = 0;
    std::string body;
  };
  class Folder;

  AppResult<Folder> open_folder(bool create);
  AppResult<void> rescan(const Folder& folder);
  AppResult<void> take_in_earlier_copies(const Folder& folder);
  // The copy's body, from the cache (which it then leaves) or read back from its files.
  AppResult<std::string> body_of(const Folder& folder, const std::string& id, const CopyMeta& meta);
  AppResult<Kept> write_whole(const Folder& folder, CopyMeta meta, std::string body);
  AppResult<Kept> write_changes(const Folder& folder, CopyMeta meta, std::vector<ByteChange> changes,
                                std::string body_after);
  AppResult<void> write_meta(const Folder& folder, const std::string& id, const CopyMeta& meta);
  void remove_files(const Folder& folder, const std::string& id, const CopyMeta& meta);
  std::vector<CopyName> evict(const Folder& folder, const std::string& kept_id);
  std::uint64_t next_revision();

  const std::filesystem::path folder_;
  const Bounds bounds_;
  std::mutex mutex_;
  bool scanned_ = false;
  std::map<std::string, Entry> entries_;  // by id
  std::optional<CachedBody> cached_;
  std::uint64_t last_revision_ = 0;
};

}  // namespace postwren::infra::recovery

namespace postwren::base::json {
template <>
struct Reader<infra::recovery::TextChange> {
  static Result<infra::recovery::TextChange> read(const Node& node);
};
}  // namespace postwren::base::json
