#include "workspace/folder_walk.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "base/fs.hpp"
#include "base/log.hpp"
#include "base/timestamp.hpp"
#include "base/utf8.hpp"
#include "workspace/folder_cursor.hpp"
#include "workspace/paths.hpp"

namespace postwren::workspace {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "postwren_lib::workspace::folder_walk";

// The program itself is short of descriptors or memory: the folder is no less there,
// and a listing without it would be taken for the whole.
bool short_of_resources(std::error_code error) {
  const int code = error.value();
  return code == EMFILE || code == ENFILE || code == ENOMEM;
}

class Walker {
 public:
  Walker(const fs::path& root, const std::function<AppResult<void>(const MarkdownFile&)>& visit, Unlistable unlistable)
      : root_(root), visit_(visit), unlistable_(unlistable) {
    std::error_code ec;
    canonical_root_ = fs::canonical(root, ec);
  }

  AppResult<void> run() {
    auto cursor = FolderCursor::open(root_);
    if (!cursor) return unlistable_root(cursor.error());
    cursor_.emplace(std::move(*cursor));
    auto entries = cursor_->list();
    if (!entries) return unlistable_root(entries.error());
    frames_.push_back(Frame{std::move(*entries), 0, 0});
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      if (frame.next == frame.entries.size()) {
        if (auto up = leave(); !up) return up;
        continue;
      }
      // Moved out: entering a folder adds a frame, and the vector may move the others.
      ListedEntry entry = std::move(frame.entries[frame.next++]);
      relative_.resize(frame.prefix);
      relative_ += entry.name;
      if (auto done = step(entry); !done) return done;
    }
    return {};
  }

 private:
  // A folder being walked: its listing, the next entry to look at, and the length of
  // its relative path (with a final "/") in `relative_`.
  struct Frame {
    std::vector<ListedEntry> entries;
    std::size_t next;
    std::size_t prefix;
  };

  // Looks at the entry at `relative_` of the current folder: visits it when it is an
  // article, goes down into it when it is a folder.
  AppResult<void> step(const ListedEntry& entry) {
    const int folder = cursor_->fd();
    const char* name = entry.name.c_str();
    unsigned char type = entry.type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    // A crash's leftover of a write into this folder.
    if (type == DT_REG) base::fs::remove_if_stale_temporary(folder, name, now_);
    if (paths::has_markdown_extension(entry.name)) {
      struct stat st;
      const struct stat* metadata = ::fstatat(folder, name, &st, 0) == 0 ? &st : nullptr;
      // A FIFO, socket or device is no article, and reading one could wait for ever.
      if (metadata && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return {};
      auto visited = visit_(MarkdownFile{folder, name, relative_, key_text(), metadata, modified_seconds(metadata),
                                         type == DT_LNK && escapes()});
      if (!visited) return visited;
    }
    return type == DT_DIR ? enter(entry.name) : AppResult<void>{};
  }

  AppResult<void> enter(const std::string& name) {
    if (auto entered = cursor_->enter(name, false); !entered) return unlistable_folder(entered.error());
    auto entries = cursor_->list();
    if (!entries) {
      if (auto skipped = unlistable_folder(entries.error()); !skipped) return skipped;
      if (auto up = cursor_->leave(); !up) return cannot_return(up.error());
      return {};
    }
    relative_ += '/';
    frames_.push_back(Frame{std::move(*entries), 0, relative_.size()});
    return {};
  }

  // Done with the current folder: back to the one above.
  AppResult<void> leave() {
    frames_.pop_back();
    if (frames_.empty()) return {};
    if (auto up = cursor_->leave(); !up) return cannot_return(up.error());
    return {};
  }

  // The folder the walk came back to cannot be found again where it was (never the
  // root): the rest of it counts as a folder that cannot be listed.
  AppResult<void> cannot_return(std::error_code error) {
    Frame& frame = frames_.back();
    frame.next = frame.entries.size();
    relative_.resize(frame.prefix - 1);  // without the final "/"
    return unlistable_folder(error);
  }

  // The relative path as text; most paths are that already.
  std::string_view key_text() {
    if (relative_.find('\\') == std::string::npos && base::utf8::is_valid(relative_)) return relative_;
    key_ = base::utf8::lossy(relative_);
    std::replace(key_.begin(), key_.end(), '\\', '/');
    return key_;
  }

  // The outcome of a root that cannot be opened or listed: only one that is not there
  // (or no folder) is walked as empty, and only when unlistable folders are skipped.
  AppResult<void> unlistable_root(std::error_code error) const {
    const int code = error.value();
    if (unlistable_ == Unlistable::Skip && (code == ENOENT || code == ENOTDIR)) return {};
    return std::unexpected(listing_failed(root_, error));
  }

  // The outcome of the folder at `relative_` when it cannot be opened or read.
  AppResult<void> unlistable_folder(std::error_code error) const {
    if (vanished(error)) return {};
    const fs::path folder = root_ / relative_;
    if (unlistable_ == Unlistable::Fail || short_of_resources(error)) {
      return std::unexpected(listing_failed(folder, error));
    }
    base::log::warn(kLogTarget, "cannot list folder {}: {}; its files are left out",
                    base::utf8::debug_quoted(folder.native()), error.message());
    return {};
  }

  static AppError listing_failed(const fs::path& folder, std::error_code error) {
    return AppError::io("cannot list folder " + paths::path_text(folder) + ": " + error.message());
  }

  // Whether the link at `relative_` leads outside the root. A target that cannot be
  // told (a path too long to resolve) counts as outside; a link that leads nowhere
  // has nothing to read.
  bool escapes() const { return link_leaves_root(root_, canonical_root_, relative_); }

  fs::path root_;
  fs::path canonical_root_;
  const std::function<AppResult<void>(const MarkdownFile&)>& visit_;
  const Unlistable unlistable_;
  const std::int64_t now_ = base::timestamp::now().seconds;
  std::optional<FolderCursor> cursor_;
  std::vector<Frame> frames_;
  std::string relative_;
  std::string key_;
};

}  // namespace

AppResult<void> walk_markdown_files(const fs::path& root,
                                    const std::function<AppResult<void>(const MarkdownFile&)>& visit,
                                    Unlistable unlistable) {
  return Walker(root, visit, unlistable).run();
}

std::int64_t modified_seconds(const struct stat* st) {
  if (st) return static_cast<std::int64_t>(st->st_mtim.tv_sec);
  return base::timestamp::now().seconds;
}

}  // namespace postwren::workspace
