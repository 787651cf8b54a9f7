/*
 * Starts a program with its standard input and output on pipes and its standard error in a
 * temporary file, so that error text can be reread at any moment without draining a pipe. Output
 * is gathered in a buffer and handed out line by line. The exit status is collected once and kept
 * in `exit_code_`, which both `wait_exit` and `kill` check first, since a child can be reaped only
 * once.
 */
#include "test_support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace postwren::test_support {

namespace {
constexpr const char* kUnset = "\x01unset";
}

HeadlessProcess::HeadlessProcess(const std::map<std::string, std::string>& env, std::vector<std::string> args,
                                 std::string binary, const std::optional<std::filesystem::path>& working_folder) {
  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps the parent's pipe ends out of the new program: were it to hold the write
  // end of its own input, closing ours would never give it end of file. The copies made by dup2 do
  // not carry the flag.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) std::abort();
  char name[] = "/tmp/postwren-stderr-XXXXXX";
  int err_fd = ::mkstemp(name);
  stderr_file_ = name;

  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    // An inherited entry named in `env` is left out here, so the child never gets the same name
    // twice.
    if (env.count(entry.substr(0, eq))) continue;
    env_strings.push_back(entry);
  }
  for (const auto& [k, v] : env) {
    if (v != kUnset) env_strings.push_back(k + "=" + v);
  }
  // The pointers are taken only once the strings are all in place, as a growing vector would move
  // them. They are built before the fork, so the child does not allocate.
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{binary.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_fd, 2);
    if (working_folder && ::chdir(working_folder->c_str()) != 0) ::_exit(126);
    ::execve(binary.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_fd);
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];
  ::signal(SIGPIPE, SIG_IGN);
}

HeadlessProcess::~HeadlessProcess() {
  close_input();
  // With its input closed the child can end by itself; after 10 seconds `wait_exit` kills it.
  if (!exit_code_ && pid_ > 0) wait_exit(std::chrono::seconds(10));
  if (out_fd_ >= 0) ::close(out_fd_);
  std::error_code ec;
  std::filesystem::remove(stderr_file_, ec);
}

void HeadlessProcess::send_line(const std::string& line) { send(line + "\n"); }

void HeadlessProcess::send(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(in_fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Gives up on the rest, for instance once the child is gone: with SIGPIPE ignored, that
      // write fails instead of ending the test process.
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

std::optional<std::string> HeadlessProcess::read_line(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // The buffer is searched before the clock is read, so a line already received is returned even
    // with no time left. From "a\nb" this returns "a" and keeps "b" for the next call.
    if (auto nl = out_buffer_.find('\n'); nl != std::string::npos) {
      std::string line = out_buffer_.substr(0, nl);
      out_buffer_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_fd_, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r <= 0) continue;
    char buf[65536];
    ssize_t n = ::read(out_fd_, buf, sizeof buf);
    // At end of output, a last piece without a newline stays in the buffer and is not returned.
    if (n <= 0) return std::nullopt;
    out_buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> HeadlessProcess::read_until(const std::string& needle, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Each read gets only what is left of the whole limit, so many lines without `needle` cannot
    // stretch it. Those lines are consumed.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto line = read_line(left);
    if (!line) return std::nullopt;
    if (line->find(needle) != std::string::npos) return line;
  }
}

void HeadlessProcess::close_input() {
  if (in_fd_ >= 0) {
    ::close(in_fd_);
    in_fd_ = -1;
  }
}

std::optional<int> HeadlessProcess::wait_exit(std::chrono::milliseconds timeout) {
  if (exit_code_) return exit_code_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // A death by signal is reported as a shell does: SIGKILL, 9, gives 137.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_code_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // This also sets `exit_code_`, so a later call returns 137 where this one returns nothing.
  kill();
  return std::nullopt;
}

void HeadlessProcess::kill() {
  if (exit_code_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  exit_code_ = 128 + SIGKILL;
}

bool HeadlessProcess::wait_for_stderr(const std::string& needle, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (stderr_text().find(needle) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string HeadlessProcess::stderr_text() const {
  std::ifstream in(stderr_file_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace postwren::test_support
