// Runs `postwren --headless` (or another program of the tests) as a child process and
// talks to it over its JSON-lines channel: requests on standard input, replies and
// events on standard output.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace postwren::test_support {

// How long a read or a wait gives the child before it fails: only long enough to stop
// a test that would hang, for a sanitizer build on a busy machine is slow.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(90);

class HeadlessProcess {
 public:
  // `env` is added to (or overrides) the test's own environment; a value of "\x01unset"
  // removes a variable. `binary` is the program to run: postwren, a test build of it,
  // or another test program with a line channel of its own. It runs in
  // `working_folder` when one is given, else in the test's own.
  explicit HeadlessProcess(const std::map<std::string, std::string>& env,
                           std::vector<std::string> args = {"--headless"}, std::string binary = POSTWREN_BINARY_PATH,
                           const std::optional<std::filesystem::path>& working_folder = std::nullopt);
  ~HeadlessProcess();
  HeadlessProcess(const HeadlessProcess&) = delete;
  HeadlessProcess& operator=(const HeadlessProcess&) = delete;

  void send_line(const std::string& line);
  // Writes `bytes` as they are (a part of a line).
  void send(std::string_view bytes);
  // The next line of standard output, or nothing when the time runs out or the
  // output ended.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = kPatience);
  // Reads lines until one contains `needle`; returns it.
  std::optional<std::string> read_until(const std::string& needle, std::chrono::milliseconds timeout = kPatience);
  void close_input();
  // The exit code, or nothing when the process is still running after `timeout`
  // (it is then killed).
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = kPatience);
  // Ends the process with SIGKILL, as a crash would, and waits for it.
  void kill();
  // The child's process id, for reading its state under /proc.
  int pid() const { return pid_; }
  // Everything the process wrote to standard error so far.
  std::string stderr_text() const;
  // Waits until standard error holds `needle`; false when the time runs out.
  bool wait_for_stderr(const std::string& needle, std::chrono::milliseconds timeout = kPatience) const;

 private:
  int pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  std::string out_buffer_;
  std::filesystem::path stderr_file_;
  std::optional<int> exit_code_;
};

}  // namespace postwren::test_support
