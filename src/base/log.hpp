// The program's one logger. Records have a level and a target (the module path of the
// code that writes them, such as "postwren_lib::infra::updater_clean") and go to the
// installed sinks as lines of the form
//   [2026-12-15][06:44:12][postwren_lib][INFO] message
// with date and time in UTC. Until sinks are installed every record is dropped.
#pragma once

#include <fmt/core.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fs.hpp"
#include "base/timestamp.hpp"

namespace postwren::base::log {

enum class Level { Error = 1, Warn, Info, Debug, Trace };

// The target of the WebSocket layer's own records, which pass only at Warn and above.
inline constexpr std::string_view kWebSocketTarget = "postwren_lib::bridge::websocket";

std::string_view level_name(Level level);  // "ERROR", "WARN", ...

struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
  timestamp::Timestamp time;
};

// The line written for a record, line feed included.
std::string format_line(const Record& record);

class Sink {
 public:
  virtual ~Sink() = default;
  // Called with the logger's lock held, one record at a time.
  virtual void write(const Record& record, std::string_view line) = 0;
};

// Which records pass: those at `default_level` or more severe, except that a target
// named in `target_levels` (exactly, or as a "::"-separated prefix) uses its own level.
struct Filter {
  Level default_level = Level::Info;
  std::vector<std::pair<std::string, Level>> target_levels;

  bool passes(Level level, std::string_view target) const;
};

// Replaces the filter and the sinks.
void install(Filter filter, std::vector<std::shared_ptr<Sink>> sinks);
// Drops every sink (records are discarded again).
void uninstall();

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string message);

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Error, target)) write(Level::Error, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Warn, target)) write(Level::Warn, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Info, target)) write(Level::Info, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Debug, target)) write(Level::Debug, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Trace, target)) write(Level::Trace, target, fmt::format(f, std::forward<Args>(args)...));
}

// Writes each line to a C stream (standard output or standard error).
class StreamSink : public Sink {
 public:
  explicit StreamSink(std::FILE* stream) : stream_(stream) {}
  void write(const Record& record, std::string_view line) override;

 private:
  std::FILE* stream_;
};

// Appends lines to a file, readable by its owner only (0600). A file that is already
// at `limit` bytes or more when the sink opens it, or that the next line would push
// past `limit`, is deleted and started afresh; no older copy is kept. Records never
// go through a symbolic link or into a FIFO: whatever stands in the file's place
// other than a regular file or a folder is removed and a fresh file made.
class FileSink : public Sink {
 public:
  static constexpr std::size_t kDefaultLimit = 40000;

  explicit FileSink(std::filesystem::path path, std::size_t limit = kDefaultLimit);
  void write(const Record& record, std::string_view line) override;

 private:
  void reopen(bool truncate);

  std::filesystem::path path_;
  std::size_t limit_;
  std::size_t size_ = 0;
  fs::UniqueFd fd_;
};

// Keeps the records it receives (tests).
class CaptureSink : public Sink {
 public:
  struct Captured {
    Level level;
    std::string target;
    std::string message;
  };
  void write(const Record& record, std::string_view line) override;
  std::vector<Captured> records() const;
  bool contains(std::string_view message_part) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Captured> records_;
};

}  // namespace postwren::base::log
