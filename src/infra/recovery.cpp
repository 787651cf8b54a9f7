/*
 * Stores an unsaved article as a small meta file, a body file and a journal of byte changes, and
 * rebuilds the text by replaying the journal over the body. The store's operations take the mutex,
 * open the folder through open_folder and work from entries_, an index of the metas on disk that
 * the first open fills; the private helpers expect the mutex to be held. A keep writes its body or
 * journal bytes before it replaces the meta that counts them, so the meta's rename is the moment a
 * keep takes effect. keep_changes chooses between a journal record and a whole new body, and both
 * ways end by caching the new text and evicting old copies.
 */
#include "infra/recovery.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "base/fs.hpp"
#include "base/json/form.hpp"
#include "base/log.hpp"
#include "base/timestamp.hpp"
#include "base/utf8.hpp"

namespace postwren::infra::recovery {

namespace {

namespace fs = std::filesystem;
using base::fs::UniqueFd;

constexpr std::string_view kLogTarget = "postwren_lib::infra::recovery";
// A meta file holds fields of at most a few MiB; a larger file is no meta of ours.
constexpr std::uint64_t kMaxMetaBytes = 16u << 20;
// The journal is folded into a new body once it passes the larger of these: a quarter
// of the body, or this much.
constexpr std::uint64_t kJournalFloor = 256u << 10;

// Takes the error of the system call that failed last, so it must run before another call can
// overwrite errno.
AppError io_error() { return AppError::io(base::fs::last_error()); }

// Puts the refusal in the inner expected. The outer one carries an AppError for a failed
// operation, so a caller can tell changes that do not fit from a disk that does not work.
AppResult<std::expected<Kept, ChangesRefused>> refusal(ChangesRefused why) {
  return std::expected<Kept, ChangesRefused>(std::unexpected(why));
}

AppError io_error(std::error_code code) { return AppError::io(code); }

// A copy in the one-file form of earlier versions: "<id>.json" holding its meta and
// body as one JSON object.
struct EarlierCopy {
  std::string workspace;
  std::string relative_path;
  std::map<std::string, std::string> fields;
  std::string body;
  std::optional<base::json::Value> read_from;
  std::string kept_at;
};

// The form is built once, on the first call. Of its keys just "readFrom" may be absent; a file
// lacking one of the others is not read as a copy.
const base::json::Form<EarlierCopy>& earlier_form() {
  using C = EarlierCopy;
  static const auto form = std::move(base::json::Form<C>("RecoveryCopy")
                                         .required("workspace", &C::workspace)
                                         .required("relativePath", &C::relative_path)
                                         .required("fields", &C::fields)
                                         .required("body", &C::body)
                                         .optional("readFrom", &C::read_from)
                                         .required("keptAt", &C::kept_at));
  return form;
}

// The whole part before the extension has to be an id, so a file such as "<id>.extra.json" does
// not count as an earlier copy.
bool is_earlier_copy_name(std::string_view name) {
  constexpr std::string_view kExtension = ".json";
  return name.ends_with(kExtension) && files::is_id(name.substr(0, name.size() - kExtension.size()));
}

// Whether `a` was kept before `b`.
bool kept_before(const CopyMeta& a, const CopyMeta& b) {
  // A time that cannot be parsed counts as a default timestamp, so a damaged meta still gets a
  // place in the order instead of failing the sort or the eviction.
  const auto at = [](const CopyMeta& m) {
    return base::timestamp::parse_rfc3339(m.kept_at).value_or(base::timestamp::Timestamp{});
  };
  const auto ta = at(a);
  const auto tb = at(b);
  // Equal times are settled by the revision, which grows with every keep.
  return ta != tb ? ta < tb : a.revision < b.revision;
}

// Gives 0 when the file is missing or cannot be examined, so an absent body adds nothing to a
// copy's size and does not fail the caller.
std::uint64_t file_size(int folder_fd, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

// The store's folder, open without following a link; every file is reached through it.
class RecoveryStore::Folder {
 public:
  Folder() = default;
  explicit Folder(UniqueFd fd) : fd_(std::move(fd)) {}

  // False for the Folder that open_folder(false) returns when nothing has been kept yet. Callers
  // check this before they use fd().
  bool exists() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }

  // The folder's entries, read from the start (a descriptor of their own: a duplicate
  // would share the read position of every earlier listing).
  std::expected<base::fs::DirStream, std::error_code> entries() const {
    UniqueFd own(::openat(fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!own) return std::unexpected(base::fs::last_error());
    return base::fs::DirStream::adopt(std::move(own));
  }

  // Replaces the file `name` with `data`: written under a temporary name, flushed, and
  // renamed into place, so a crash leaves the old file or the new one.
  AppResult<void> replace(const std::string& name, std::string_view data) const {
    const std::string temporary = base::fs::temporary_name_for(name);
    // O_EXCL makes the open fail when the temporary name is taken, so the data cannot land in a
    // file that was already there.
    UniqueFd file(::openat(fd(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return std::unexpected(io_error());
    // The steps run in one lambda so that a failure at any of them reaches the single cleanup
    // below. The error code is captured at the failing step, before the unlink can change errno.
    auto written = [&]() -> std::expected<void, std::error_code> {
      // The mode passed to openat is reduced by the process's umask; this sets exactly 0600.
      if (::fchmod(file.get(), 0600) != 0) return std::unexpected(base::fs::last_error());
      if (auto all = base::fs::write_all(file.get(), data); !all) return all;
      // The contents must be on disk before the rename. Otherwise a crash could leave the final
      // name pointing at an empty or partial file.
      if (::fsync(file.get()) != 0) return std::unexpected(base::fs::last_error());
      // Closing can report a write error that came late, so it is checked while the old file is
      // still in place.
      if (auto closed = file.close(); !closed) return closed;
      // Replaces the old file in one step. The folder is flushed afterwards so that the new name
      // reaches the disk as well.
      if (::renameat(fd(), temporary.c_str(), fd(), name.c_str()) != 0) return std::unexpected(base::fs::last_error());
      return {};
    }();
    if (!written) {
      ::unlinkat(fd(), temporary.c_str(), 0);
      return std::unexpected(io_error(written.error()));
    }
    ::fsync(fd());
    return {};
  }

  // Writes `data` into the file `name` (made when missing) at `offset`, and flushes it.
  AppResult<void> write_at(const std::string& name, std::uint64_t offset, std::string_view data) const {
    // Opened without O_TRUNC, since the bytes before the offset are journal records still in use.
    // Bytes at and after the offset are overwritten, which is how the remains of an unfinished
    // write are reused.
    auto file = base::fs::open_regular(fd(), name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW, 0600);
    if (!file) return std::unexpected(io_error(file.error()));
    while (!data.empty()) {
      const ssize_t n = ::pwrite(file->fd.get(), data.data(), data.size(), static_cast<off_t>(offset));
      // A signal may interrupt the write before any byte went out; the same bytes are tried again.
      // After a short write the loop goes on with the rest at the advanced offset.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::unexpected(io_error());
      data.remove_prefix(static_cast<std::size_t>(n));
      offset += static_cast<std::uint64_t>(n);
    }
    // The record has to be on disk before the caller writes a meta that counts it.
    if (::fdatasync(file->fd.get()) != 0) return std::unexpected(io_error());
    return {};
  }

  // The bytes of the regular file `name`, nothing when there is none; a link, a file of
  // another kind or one larger than `max_bytes` fails.
  AppResult<std::optional<std::string>> read(const std::string& name, std::uint64_t max_bytes) const {
    auto file = base::fs::open_regular(fd(), name.c_str(), O_RDONLY | O_NOFOLLOW);
    if (!file) {
      if (file.error() == std::errc::no_such_file_or_directory) return std::nullopt;
      return std::unexpected(io_error(file.error()));
    }
    const auto size = static_cast<std::uint64_t>(file->metadata.st_size);
    // The size is checked before the read, so an oversized file costs no memory.
    if (size > max_bytes) return std::unexpected(AppError::io(name + " is larger than a recovery file may be"));
    auto bytes = base::fs::read_all(file->fd.get(), static_cast<std::size_t>(size));
    if (!bytes) return std::unexpected(io_error(bytes.error()));
    return std::move(*bytes);
  }

  // Gives the file `from` the second name `to`, in place of anything named so.
  AppResult<void> link(const std::string& from, const std::string& to) const {
    ::unlinkat(fd(), to.c_str(), 0);
    // linkat does not replace an existing name, hence the unlink before it, where a missing name
    // is the normal case. A hard link shares the bytes, so even a large body gets its second name
    // without being copied.
    if (::linkat(fd(), from.c_str(), fd(), to.c_str(), 0) != 0) return std::unexpected(io_error());
    return {};
  }

  void remove(const std::string& name) const {
    // A file that is already gone counts as removed. Other failures are logged and the caller
    // carries on; a body or journal left over this way is tried again by the next rescan.
    if (::unlinkat(fd(), name.c_str(), 0) != 0 && errno != ENOENT) {
      base::log::warn(kLogTarget, "cannot remove {}: {}", name, base::fs::last_error().message());
    }
  }

 private:
  UniqueFd fd_;
};

// Positions refer to the body before the whole set, so earlier inserts do not shift later ones.
// For a body of a two-byte letter, "b" and a four-byte emoji, the change from 1 to 4 becomes bytes
// 2 to 7: the letter is one UTF-16 unit, "b" one and the emoji two. Position 3 lies inside the
// emoji, so the whole set is turned down.
std::optional<std::vector<ByteChange>> byte_changes(std::string_view body, const std::vector<TextChange>& changes) {
  base::utf8::Utf16Cursor cursor(body);
  std::vector<ByteChange> out;
  out.reserve(changes.size());
  for (const auto& change : changes) {
    // The positions are asked for in text order, from before to, so that one cursor can serve the
    // whole set instead of counting from the start for each change.
    const auto from = cursor.byte_offset(change.from);
    const auto to = from ? cursor.byte_offset(change.to) : std::nullopt;
    if (!to) return std::nullopt;
    out.push_back(ByteChange{*from, *to, change.insert});
  }
  return out;
}

RecoveryStore::RecoveryStore(fs::path folder, Bounds bounds) : folder_(std::move(folder)), bounds_(bounds) {}

// With `create` false a missing folder is not an error: the result is an empty Folder. The first
// successful open also fills entries_, so operations must come through here before they look
// anything up.
AppResult<RecoveryStore::Folder> RecoveryStore::open_folder(bool create) {
  struct stat st {};
  if (::lstat(folder_.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::unexpected(io_error());
  } else if (S_ISLNK(st.st_mode)) {
    // The folder is the program's own: a link in its place would lead the writer's
    // text wherever it points.
    base::log::warn(kLogTarget, "{} is a link: replaced by a folder of its own", folder_.string());
    // Takes away the link itself; what it points to stays. Without `create` the open below then
    // finds nothing and the call returns an empty Folder.
    if (::unlink(folder_.c_str()) != 0) return std::unexpected(io_error());
  }
  if (create) {
    std::error_code ec;
    fs::create_directories(folder_.parent_path(), ec);
    // Made apart from its parents so that it gets mode 0700 from the start. An existing folder is
    // fine, and a failure to make the parents shows up here.
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(io_error());
  }
  // O_NOFOLLOW covers the time since the lstat above: a link put in place meanwhile makes the open
  // fail instead of being entered.
  UniqueFd fd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT && !create) return Folder{};
    return std::unexpected(io_error());
  }
  // Only the owner may enter it; one made with wider rights is narrowed.
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(io_error());
  // The mask 07777 includes the set-id and sticky bits, so 0755 and 01700 are both brought to
  // 0700.
  if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) return std::unexpected(io_error());
  Folder folder(std::move(fd));
  // rescan sets scanned_ once it succeeds, so a failed scan is repeated by the next call. It has
  // to run before the earlier copies are taken in, because that step asks entries_ whether an
  // article already has a copy.
  if (!scanned_) {
    if (auto scanned = rescan(folder); !scanned) return std::unexpected(scanned.error());
    if (auto taken = take_in_earlier_copies(folder); !taken) return std::unexpected(taken.error());
  }
  return folder;
}

// All the work is done by open_folder. A folder that does not exist yet counts as success and is
// not made.
AppResult<void> RecoveryStore::prepare() {
  std::lock_guard lock(mutex_);
  auto folder = open_folder(false);
  if (!folder) return std::unexpected(folder.error());
  return {};
}

// Brings entries_ in line with the disk in three steps: read the metas that are new or changed,
// forget the entries whose meta was not found valid, then delete bodies and journals left without
// an owner.
AppResult<void> RecoveryStore::rescan(const Folder& folder) {
  auto dir = folder.entries();
  if (!dir) return std::unexpected(io_error(dir.error()));
  std::set<std::string> seen;
  std::set<std::string> with_meta;  // also those whose meta could not be read
  std::vector<std::string> others;
  while (const dirent* entry = dir->next()) {
    const std::string name = entry->d_name;
    const auto id = files::id_of_meta_name(name);
    if (!id) {
      others.push_back(name);
      continue;
    }
    // Recorded before any check, so that a meta failing one of the checks below still protects its
    // body and journal from the cleanup.
    with_meta.emplace(*id);
    struct stat st {};
    if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      base::log::warn(kLogTarget, "skipped {}: not a regular file", name);
      continue;
    }
    const std::int64_t modified = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
    auto known = entries_.find(std::string(*id));
    // The same inode and modification time mean the meta is the one already read. This keeps
    // repeated listings cheap, since only changed metas are opened.
    if (known != entries_.end() && known->second.inode == st.st_ino && known->second.modified_ns == modified) {
      seen.emplace(*id);
      continue;
    }
    auto text = folder.read(name, kMaxMetaBytes);
    auto meta = text ? (*text ? files::read_meta(**text) : std::unexpected(AppError::io("gone meanwhile")))
                     : std::unexpected(text.error());
    // Skipping leaves the id out of `seen`, so an entry known from before is dropped below as
    // well.
    if (!meta) {
      base::log::warn(kLogTarget, "skipped {}: {}", name, meta.error().message());
      continue;
    }
    // A copy is found only under its own name: one renamed or copied by hand is not
    // taken for another article's.
    if (files::id_of(meta->workspace, meta->relative_path) != *id) {
      base::log::warn(kLogTarget, "skipped {}: not the copy of the article it names", name);
      continue;
    }
    // Counts the meta file, the body file and the journal bytes the meta vouches for. This sum is
    // what evict holds against the byte bound.
    const auto disk_bytes =
        st.st_size + file_size(folder.fd(), files::body_name(*id, meta->generation)) + meta->journal_bytes;
    // Later revisions must exceed every one read from disk, even when the clock has been set back
    // since.
    last_revision_ = std::max(last_revision_, meta->revision);
    entries_[std::string(*id)] = Entry{std::move(*meta), disk_bytes, st.st_ino, modified};
    seen.emplace(*id);
  }
  // Must come before the clean-up. A listing that broke off early would make present copies look
  // missing, and their bodies would be deleted below.
  if (dir->error()) return std::unexpected(io_error(*dir->error()));
  std::erase_if(entries_, [&](const auto& entry) { return !seen.contains(entry.first); });
  // Bodies and journals that no meta points to are what a keep, a discard or a move
  // left half done: nobody reads them. Those of a meta that could not be read stay.
  for (const auto& name : others) {
    // The id is the part before the first dot. Files whose names do not begin with an id are left
    // alone, and earlier copies are left for take_in_earlier_copies.
    const auto id = name.substr(0, name.find('.'));
    if (!files::is_id(id) || is_earlier_copy_name(name)) continue;
    const auto entry = entries_.find(id);
    // Just the generation named by the meta is in use. After a whole write cut off before its
    // cleanup, the body of the former generation fails this test and goes.
    const bool current = entry != entries_.end() && (name == files::body_name(id, entry->second.meta.generation) ||
                                                     name == files::journal_name(id, entry->second.meta.generation));
    const bool unread = entry == entries_.end() && with_meta.contains(id);
    if (!current && !unread) folder.remove(name);
  }
  scanned_ = true;
  return {};
}

AppResult<void> RecoveryStore::take_in_earlier_copies(const Folder& folder) {
  auto dir = folder.entries();
  if (!dir) return std::unexpected(io_error(dir.error()));
  // The names are collected first because the loop below adds and removes files, and changing a
  // folder while it is being read can make entries show up twice or not at all.
  std::vector<std::string> names;
  while (const dirent* entry = dir->next()) {
    if (is_earlier_copy_name(entry->d_name)) names.emplace_back(entry->d_name);
  }
  for (const auto& name : names) {
    auto text = folder.read(name, std::uint64_t{128} << 20);
    auto copy = text && *text ? [&]() -> AppResult<EarlierCopy> {
      auto node = base::json::parse(**text);
      if (!node) return std::unexpected(AppError::json(std::move(node.error())));
      auto read = earlier_form().read(*node);
      if (!read) return std::unexpected(AppError::json(std::move(read.error())));
      return std::move(*read);
    }()
        : std::unexpected(text ? AppError::io("gone meanwhile") : text.error());
    // The name must match the id worked out from the contents, as for a meta file. A file that
    // fails stays on disk untouched.
    if (!copy || files::id_of(copy->workspace, copy->relative_path) + ".json" != name) {
      base::log::warn(kLogTarget, "left {} as it is: {}", name,
                      copy ? "not under its own name" : copy.error().message());
      continue;
    }
    const auto id = files::id_of(copy->workspace, copy->relative_path);
    // A copy in the present form wins over the earlier file, which is then just removed.
    if (!entries_.contains(id)) {
      CopyMeta meta{.workspace = copy->workspace,
                    .relative_path = copy->relative_path,
                    .fields = copy->fields,
                    .read_from = copy->read_from,
                    .kept_at = copy->kept_at};
      // The meta carries the old kept_at, which write_whole leaves as it is, so the copy keeps its
      // age in the listing and in the order of eviction.
      if (auto kept = write_whole(folder, std::move(meta), std::move(copy->body)); !kept) {
        base::log::warn(kLogTarget, "left {} as it is: {}", name, kept.error().message());
        continue;
      }
    }
    // Reached only when the article has a copy in the present form, so removing the earlier file
    // does not take the last one.
    folder.remove(name);
  }
  return {};
}

std::uint64_t RecoveryStore::next_revision() {
  // Microseconds since the epoch, so that the numbers keep growing across starts.
  const auto now = base::timestamp::now();
  // For example, 2 seconds and 7,500 nanoseconds give 2,000,007.
  const auto micros = static_cast<std::uint64_t>(now.seconds) * 1'000'000 + now.nanos / 1000;
  // Strictly growing, even within one microsecond or after the clock went back: with 1,000 used
  // last, a clock at 1,000 or 400 gives 1,001, and a clock at 5,000 gives 5,000.
  last_revision_ = std::max(last_revision_ + 1, micros);
  return last_revision_;
}

// The body and any journal record must already be on disk, because the meta written here makes
// them count. entries_ changes after the file does, so a failed replacement leaves the index on
// the former copy.
AppResult<void> RecoveryStore::write_meta(const Folder& folder, const std::string& id, const CopyMeta& meta) {
  auto text = files::meta_text(meta);
  if (!text) return std::unexpected(text.error());
  const std::string name = files::meta_name(id);
  if (auto replaced = folder.replace(name, *text); !replaced) return replaced;
  struct stat st {};
  // Examined after the rename, to remember the new file's inode and time; the next rescan then
  // recognises the meta without reading it.
  if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(io_error());
  entries_[id] =
      Entry{meta, text->size() + file_size(folder.fd(), files::body_name(id, meta.generation)) + meta.journal_bytes,
            st.st_ino, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
  return {};
}

// Leaves entries_ alone; callers erase the entry themselves. A copy without a journal is fine,
// since remove accepts a missing file.
void RecoveryStore::remove_files(const Folder& folder, const std::string& id, const CopyMeta& meta) {
  // The meta first: without it the rest is nobody's copy.
  folder.remove(files::meta_name(id));
  folder.remove(files::body_name(id, meta.generation));
  folder.remove(files::journal_name(id, meta.generation));
}

AppResult<std::string> RecoveryStore::body_of(const Folder& folder, const std::string& id, const CopyMeta& meta) {
  // The revision has to match as well as the id, since a cached text of another revision would put
  // the changes in the wrong places.
  if (cached_ && cached_->id == id && cached_->revision == meta.revision) {
    // Moved out to spare a copy of a large text. A keep that follows fills the cache again; after
    // a plain read the next changes are built from the files.
    std::string body = std::move(cached_->body);
    cached_.reset();
    return body;
  }
  auto body = folder.read(files::body_name(id, meta.generation), bounds_.body_bytes + kMaxMetaBytes);
  if (!body) return std::unexpected(body.error());
  if (!*body) return std::unexpected(AppError::io("the body of the recovery copy is gone"));
  std::string journal;
  if (meta.journal_bytes > 0) {
    // The file may be longer than the meta says when a record was written but its meta was not, so
    // the limit leaves room beyond the counted bytes.
    auto read = folder.read(files::journal_name(id, meta.generation), meta.journal_bytes + bounds_.bytes);
    if (!read) return std::unexpected(read.error());
    if (!*read || (*read)->size() < meta.journal_bytes) {
      return std::unexpected(AppError::io("the journal of the recovery copy is cut short"));
    }
    journal = std::move(**read);
    // Drops what the meta does not count. With 300 bytes counted and 380 in the file, the last 80
    // belong to a keep that did not finish.
    journal.resize(meta.journal_bytes);
  }
  auto replayed = files::replay(std::move(**body), journal);
  if (!replayed) return std::unexpected(replayed.error());
  // A last check that body and journal belong together: the rebuilt text must have the length
  // recorded by the keep that wrote the meta.
  if (replayed->size() != meta.body_bytes) {
    return std::unexpected(AppError::io("the recovery copy's body is not the size its meta gives"));
  }
  return replayed;
}

// The new body gets a name of its own, then the meta is switched to it, and the old files go last.
// A crash between the steps leaves the old copy or the new one whole, with stray files for rescan
// to clear.
AppResult<Kept> RecoveryStore::write_whole(const Folder& folder, CopyMeta meta, std::string body) {
  const auto id = files::id_of(meta.workspace, meta.relative_path);
  const auto before = entries_.find(id);
  // Copied, because write_meta overwrites the entry and the old generation is still needed to
  // remove its files.
  const std::optional<CopyMeta> replaced =
      before == entries_.end() ? std::nullopt : std::optional<CopyMeta>(before->second.meta);
  meta.revision = next_revision();
  if (meta.kept_at.empty()) meta.kept_at = base::timestamp::rfc3339(base::timestamp::now(), base::timestamp::Zone::Z);
  meta.body_bytes = body.size();
  // Using the fresh revision as generation keeps the new body's name apart from the one it
  // replaces. The new generation starts with no journal.
  meta.generation = meta.revision;
  meta.journal_bytes = 0;
  if (auto written = folder.replace(files::body_name(id, meta.generation), body); !written) {
    return std::unexpected(written.error());
  }
  if (auto written = write_meta(folder, id, meta); !written) {
    folder.remove(files::body_name(id, meta.generation));
    return std::unexpected(written.error());
  }
  if (replaced) {
    folder.remove(files::body_name(id, replaced->generation));
    folder.remove(files::journal_name(id, replaced->generation));
  }
  cached_ = CachedBody{id, meta.revision, std::move(body)};
  return Kept{std::move(meta), evict(folder, id)};
}

// Expects `meta` to carry the generation and journal length of the copy being extended, and
// `body_after` to be its text with `changes` made. The body file stays as it is.
AppResult<Kept> RecoveryStore::write_changes(const Folder& folder, CopyMeta meta, std::vector<ByteChange> changes,
                                             std::string body_after) {
  const auto id = files::id_of(meta.workspace, meta.relative_path);
  meta.revision = next_revision();
  meta.kept_at = base::timestamp::rfc3339(base::timestamp::now(), base::timestamp::Zone::Z);
  meta.body_bytes = body_after.size();
  // With no changes just the meta is rewritten, which is how a keep that alters only the fields is
  // stored.
  if (!changes.empty()) {
    const auto record = files::journal_record(meta.revision, body_after.size(), changes);
    // Written at the length the meta counts, not at the end of the file, so the remains of an
    // unfinished keep are overwritten. If the meta write below fails, this record is uncounted too
    // and the next one goes over it.
    auto written = folder.write_at(files::journal_name(id, meta.generation), meta.journal_bytes, record);
    if (!written) return std::unexpected(written.error());
    meta.journal_bytes += record.size();
  }
  if (auto written = write_meta(folder, id, meta); !written) return std::unexpected(written.error());
  cached_ = CachedBody{id, meta.revision, std::move(body_after)};
  return Kept{std::move(meta), evict(folder, id)};
}

// Removes the oldest copy until both bounds hold. With a bound of 1,000 copies, a 1,001st makes
// one go; a large copy may push out several small ones.
std::vector<CopyName> RecoveryStore::evict(const Folder& folder, const std::string& kept_id) {
  std::vector<CopyName> evicted;
  std::uint64_t total = 0;
  for (const auto& [id, entry] : entries_) total += entry.disk_bytes;
  while (entries_.size() > bounds_.copies || total > bounds_.bytes) {
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first != kept_id && (oldest == entries_.end() || kept_before(it->second.meta, oldest->second.meta))) {
        oldest = it;
      }
    }
    // Only the copy just kept is left. It stays even when it alone is over a bound.
    if (oldest == entries_.end()) break;
    const CopyMeta& meta = oldest->second.meta;
    base::log::warn(kLogTarget, "the recovery folder is full: removed the copy of {} in {}, kept {}",
                    meta.relative_path, meta.workspace, meta.kept_at);
    evicted.push_back(CopyName{meta.workspace, meta.relative_path});
    remove_files(folder, oldest->first, meta);
    // `meta` and the size live inside the entry, so everything taken from them has to come before
    // the erase.
    total -= oldest->second.disk_bytes;
    entries_.erase(oldest);
  }
  return evicted;
}

AppResult<Kept> RecoveryStore::keep(CopyMeta meta, std::string_view body) {
  if (body.size() > bounds_.body_bytes) {
    return std::unexpected(AppError::io("the body is larger than " + std::to_string(bounds_.body_bytes) + " bytes"));
  }
  std::lock_guard lock(mutex_);
  auto folder = open_folder(true);
  if (!folder) return std::unexpected(folder.error());
  // An empty time makes write_whole stamp the copy with the present one, whatever the caller
  // passed in.
  meta.kept_at.clear();
  return write_whole(*folder, std::move(meta), std::string(body));
}

AppResult<std::expected<Kept, ChangesRefused>> RecoveryStore::keep_changes(CopyMeta meta, std::uint64_t base_revision,
                                                                           const std::vector<TextChange>& changes) {
  std::lock_guard lock(mutex_);
  auto folder = open_folder(true);
  if (!folder) return std::unexpected(folder.error());
  const auto id = files::id_of(meta.workspace, meta.relative_path);
  const auto known = entries_.find(id);
  // The positions were counted in the text of exactly this revision; in any other text they could
  // fit and still change the wrong place.
  if (known == entries_.end() || known->second.meta.revision != base_revision) {
    return refusal(ChangesRefused::OutOfStep);
  }
  // A copy, since the write at the end replaces the entry it comes from.
  const CopyMeta base = known->second.meta;
  // This empties the cache. A refusal further down leaves the stored copy as it was, and the next
  // call reads its body from the files.
  auto body = body_of(*folder, id, base);
  if (!body) return std::unexpected(body.error());
  auto bytes = byte_changes(*body, changes);
  auto after = bytes ? files::apply(*body, *bytes) : std::nullopt;
  if (!after) return refusal(ChangesRefused::OutOfStep);
  if (after->size() > bounds_.body_bytes) return refusal(ChangesRefused::TooLarge);
  meta.generation = base.generation;
  meta.journal_bytes = base.journal_bytes;
  std::uint64_t journal_after = base.journal_bytes;
  // An estimate made before the record exists: the inserted text plus 24 bytes a change. Two
  // changes inserting 10 bytes and none add 34 and 24, 58 in all.
  for (const auto& change : *bytes) journal_after += change.insert.size() + 24;
  // For a 4 MiB text the journal may reach 1 MiB, a quarter of it. For a 400 KiB text the quarter
  // is just 100 KiB, so the floor of 256 KiB applies.
  const bool fold = journal_after > std::max(kJournalFloor, after->size() / 4);
  meta.kept_at.clear();
  // Folding writes the text as a new generation with an empty journal, replacing the generation
  // and journal length set above; the other way builds on them.
  auto kept = fold ? write_whole(*folder, std::move(meta), std::move(*after))
                   : write_changes(*folder, std::move(meta), std::move(*bytes), std::move(*after));
  if (!kept) return std::unexpected(kept.error());
  return std::move(*kept);
}

AppResult<std::vector<CopyMeta>> RecoveryStore::list() {
  std::lock_guard lock(mutex_);
  auto folder = open_folder(false);
  if (!folder) return std::unexpected(folder.error());
  std::vector<CopyMeta> copies;
  if (!folder->exists()) return copies;
  // Scans on each listing, not just the first, to see files put there or removed since.
  if (auto scanned = rescan(*folder); !scanned) return std::unexpected(scanned.error());
  for (const auto& [id, entry] : entries_) copies.push_back(entry.meta);
  std::ranges::sort(copies, [](const CopyMeta& a, const CopyMeta& b) { return kept_before(b, a); });
  return copies;
}

AppResult<std::optional<RecoveryCopy>> RecoveryStore::read(const CopyName& name) {
  std::lock_guard lock(mutex_);
  auto folder = open_folder(false);
  if (!folder) return std::unexpected(folder.error());
  if (!folder->exists()) return std::nullopt;
  const auto id = files::id_of(name.workspace, name.relative_path);
  // A known copy is read without a scan. An unknown one is looked for on disk before the answer is
  // that there is none.
  if (!entries_.contains(id)) {
    if (auto scanned = rescan(*folder); !scanned) return std::unexpected(scanned.error());
  }
  const auto known = entries_.find(id);
  if (known == entries_.end()) return std::nullopt;
  auto body = body_of(*folder, id, known->second.meta);
  if (!body) return std::unexpected(body.error());
  return RecoveryCopy{known->second.meta, std::move(*body)};
}

AppResult<void> RecoveryStore::discard(const CopyName& name) {
  std::lock_guard lock(mutex_);
  auto folder = open_folder(false);
  if (!folder) return std::unexpected(folder.error());
  if (!folder->exists()) return {};
  const auto id = files::id_of(name.workspace, name.relative_path);
  if (cached_ && cached_->id == id) cached_.reset();
  const auto known = entries_.find(id);
  if (known == entries_.end()) {
    // Without an entry there may still be a meta that could not be read. Once it is gone nothing
    // protects its body and journal, and the next rescan removes them.
    folder->remove(files::meta_name(id));
    return {};
  }
  remove_files(*folder, id, known->second.meta);
  entries_.erase(known);
  return {};
}

AppResult<void> RecoveryStore::move(const CopyName& from, const CopyName& to) {
  std::lock_guard lock(mutex_);
  auto folder = open_folder(false);
  if (!folder) return std::unexpected(folder.error());
  if (!folder->exists()) return {};
  const auto from_id = files::id_of(from.workspace, from.relative_path);
  const auto to_id = files::id_of(to.workspace, to.relative_path);
  const auto known = entries_.find(from_id);
  // Equal names must stop here: link clears the target name first, which would then be the body
  // itself.
  if (known == entries_.end() || from_id == to_id) return {};
  // The revision, generation and time stay those of the old copy, so the files need just new names
  // and the copy keeps its age.
  const CopyMeta moved_from = known->second.meta;
  const auto replaced = entries_.find(to_id);
  const std::optional<CopyMeta> replaced_meta =
      replaced == entries_.end() ? std::nullopt : std::optional<CopyMeta>(replaced->second.meta);

  // The files under the new name first, then the meta that makes them a copy; the old
  // copy goes only once the new one is whole.
  CopyMeta meta = moved_from;
  meta.workspace = to.workspace;
  meta.relative_path = to.relative_path;
  auto linked = folder->link(files::body_name(from_id, meta.generation), files::body_name(to_id, meta.generation));
  if (linked && meta.journal_bytes > 0) {
    linked = folder->link(files::journal_name(from_id, meta.generation), files::journal_name(to_id, meta.generation));
  }
  if (!linked) return linked;
  if (auto written = write_meta(*folder, to_id, meta); !written) return written;
  remove_files(*folder, from_id, moved_from);
  entries_.erase(from_id);
  // With equal generations the links already took the place of the replaced copy's files, and
  // removing those names would delete the body just moved.
  if (replaced_meta && replaced_meta->generation != meta.generation) {
    folder->remove(files::body_name(to_id, replaced_meta->generation));
    folder->remove(files::journal_name(to_id, replaced_meta->generation));
  }
  // The revision did not change, so the cached text still fits under the new id and the next
  // changes need no read.
  if (cached_ && cached_->id == from_id) cached_->id = to_id;
  return {};
}

}  // namespace postwren::infra::recovery

namespace postwren::base::json {

// For example, [3, 5, "x"] puts "x" in place of the units at positions 3 and 4. Whether the
// positions fit a body is checked later, by byte_changes.
Result<infra::recovery::TextChange> Reader<infra::recovery::TextChange>::read(const Node& node) {
  using C = infra::recovery::TextChange;
  static const auto record = std::move(
      Record<C>("TextChange").required("from", &C::from).required("to", &C::to).required("insert", &C::insert));
  return record.read(node);
}

}  // namespace postwren::base::json
