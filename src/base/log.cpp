/*
 * Formats log records as lines and hands those that pass the filter to the installed sinks. One
 * process-wide logger holds the filter and sinks, and its mutex stays locked while the sinks run,
 * so they are called one at a time and must not log themselves, which would lock it again. Nothing
 * is written until install supplies at least one sink. FileSink keeps its file within a size limit
 * by starting over, and CaptureSink keeps records in memory under its own mutex, since they are
 * read outside the logger's lock.
 */
#include "base/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace postwren::base::log {

namespace {

struct Logger {
  std::mutex mutex;
  Filter filter;
  std::vector<std::shared_ptr<Sink>> sinks;
  bool active = false;
};

Logger& logger() {
  static Logger* instance = new Logger();  // never destroyed: records may arrive during exit
  return *instance;
}

// The prefix must end at a "::" boundary: "net" matches "net" and "net::http" but not "network".
bool target_matches(std::string_view target, std::string_view prefix) {
  if (target.size() < prefix.size() || target.substr(0, prefix.size()) != prefix) return false;
  return target.size() == prefix.size() || target.substr(prefix.size(), 2) == "::";
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "INFO";
}

std::string format_line(const Record& record) {
  auto c = timestamp::to_civil_utc(record.time.seconds);
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}\n", c.year, c.month, c.day, c.hour, c.minute,
                     c.second, record.target, level_name(record.level), record.message);
}

// The longest matching prefix decides, whatever its position in the list; with >=, the later of
// two equal prefixes wins. Without a match the default level applies.
bool Filter::passes(Level level, std::string_view target) const {
  Level limit = default_level;
  std::size_t best = 0;
  for (const auto& [prefix, lvl] : target_levels) {
    if (prefix.size() >= best && target_matches(target, prefix)) {
      limit = lvl;
      best = prefix.size();
    }
  }
  return level <= limit;
}

// Filter, sinks and flag change under one lock, so no record meets a mixture of old and new. Sinks
// owned by nobody else are destroyed while it is held, so their destructors must not log.
void install(Filter filter, std::vector<std::shared_ptr<Sink>> sinks) {
  auto& l = logger();
  std::lock_guard lock(l.mutex);
  l.filter = std::move(filter);
  l.sinks = std::move(sinks);
  l.active = !l.sinks.empty();
}

void uninstall() { install(Filter{}, {}); }

bool enabled(Level level, std::string_view target) {
  auto& l = logger();
  std::lock_guard lock(l.mutex);
  return l.active && l.filter.passes(level, target);
}

void write(Level level, std::string_view target, std::string message) {
  auto& l = logger();
  // The time is taken before the lock, so lines from different threads can appear slightly out of
  // time order.
  Record record{level, target, message, timestamp::now()};
  std::string line = format_line(record);
  std::lock_guard lock(l.mutex);
  // Checked here even if the caller asked enabled first, for install may have run in between.
  if (!l.active || !l.filter.passes(level, target)) return;
  for (auto& sink : l.sinks) sink->write(record, line);
}

void StreamSink::write(const Record&, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stream_);
  std::fflush(stream_);
}

namespace {

constexpr mode_t kLogFileMode = 0600;

// Opens the log file for appending; a link, a FIFO, a socket or a device in its place
// is removed first (a folder stays, and there is no file).
std::expected<fs::OpenFile, std::error_code> open_log_file(const std::filesystem::path& path) {
  // O_NOFOLLOW makes opening a symbolic link fail, which is how the check below notices one.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW;
  auto file = fs::open_regular(AT_FDCWD, path.c_str(), kFlags, kLogFileMode);
  if (!file && (file.error() == std::errc::too_many_symbolic_link_levels || file.error() == fs::not_regular_file())) {
    ::unlink(path.c_str());
    // O_EXCL makes this fail if something has reappeared at the path since the unlink.
    file = fs::open_regular(AT_FDCWD, path.c_str(), kFlags | O_EXCL, kLogFileMode);
  }
  // A file an older version made readable by all is narrowed too.
  if (file) ::fchmod(file->fd.get(), kLogFileMode);
  return file;
}

}  // namespace

// The first open learns the size of an existing file; one already at the limit is then replaced.
FileSink::FileSink(std::filesystem::path path, std::size_t limit) : path_(std::move(path)), limit_(limit) {
  reopen(false);
  if (size_ >= limit_) reopen(true);
}

// Starting afresh deletes the old log without keeping a copy. If opening fails, fd_ stays empty
// and write drops its lines.
void FileSink::reopen(bool start_afresh) {
  fd_.reset();
  size_ = 0;
  if (start_afresh) ::unlink(path_.c_str());
  auto file = open_log_file(path_);
  if (!file) return;
  fd_ = std::move(file->fd);
  size_ = static_cast<std::size_t>(file->metadata.st_size);
}

void FileSink::write(const Record&, std::string_view line) {
  // With a limit of 100 and 90 bytes written, a 20-byte line starts a new file, while a 10-byte
  // line still fits. A line longer than the limit gets a fresh file and is written whole.
  if (size_ + line.size() > limit_) reopen(true);
  if (!fd_) return;
  if (fs::write_all(fd_.get(), line)) {
    size_ += line.size();
    return;
  }
  // Part of the line may have gone out; the file's own size says how much.
  struct stat st {};
  if (::fstat(fd_.get(), &st) == 0) size_ = static_cast<std::size_t>(st.st_size);
}

void CaptureSink::write(const Record& record, std::string_view) {
  std::lock_guard lock(mutex_);
  records_.push_back(Captured{record.level, std::string(record.target), std::string(record.message)});
}

// Returns a copy made under the lock, so the caller can read it while other threads go on logging.
std::vector<CaptureSink::Captured> CaptureSink::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

// Searches messages only, not targets; an empty part matches as soon as one record exists.
bool CaptureSink::contains(std::string_view part) const {
  std::lock_guard lock(mutex_);
  for (const auto& r : records_) {
    if (r.message.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace postwren::base::log
