/*
 * Runs child processes with their standard streams redirected and reads what they leave behind.
 * spawn() is the common base: run_command() waits for the child to end and checks its exit status,
 * while PeerProcess keeps it running with a pipe to its input and one from its output. start()
 * returns once the script has reported its port, ask() then exchanges single lines over the pipes,
 * and the destructor kills the script. read_request_log() works on the log file alone.
 */
#include "peer_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace postwren::test_peers {

namespace fs = std::filesystem;

// Binary mode keeps the bytes unchanged. A file that cannot be opened inserts nothing, which
// leaves the result empty.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

namespace {

// Spawns `argv` with standard output going to `stdout_fd` (or `output` when -1),
// standard error to `output` and standard input from `stdin_fd` (or /dev/null).
std::expected<pid_t, std::string> spawn(const std::vector<std::string>& argv, const fs::path& output,
                                        int stdout_fd = -1, int stdin_fd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  // Must come before the standard output action, which may copy this descriptor. O_APPEND lets
  // several commands share one log without overwriting each other's output.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  }
  // posix_spawnp() takes pointers to mutable characters, hence the copy. `args` must not change
  // once the pointers are collected.
  std::vector<std::string> args = argv;
  std::vector<char*> raw;
  for (auto& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_t pid = -1;
  // Looks the program up in PATH and returns the error number itself instead of setting errno.
  const int rc = ::posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(argv[0] + ": " + std::error_code(rc, std::generic_category()).message());
  return pid;
}

// The peer logs bodies as Latin-1 text, one code point per byte; this gives the bytes.
std::string latin1_bytes(const std::string& utf8) {
  // A code point from 0x80 to 0xFF takes two bytes in UTF-8, and their low bits are joined again:
  // the byte 0xE9 is logged as C3 A9, and (0xC3 & 0x03) << 6 is 0xC0, which with 0x29 gives 0xE9.
  // The text must hold no code point above 0xFF.
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80 || i + 1 == utf8.size()) {
      bytes += static_cast<char>(c);
    } else {
      bytes += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3f));
    }
  }
  return bytes;
}

// Reads one line from `fd` within `seconds`.
std::string read_line(int fd, int seconds) {
  std::string line;
  char c;
  // Reads one byte at a time, so that nothing after the line feed is taken from the pipe. The time
  // limit applies to the wait for each byte. On a timeout or end of file the result lacks its line
  // feed.
  while (line.empty() || line.back() != '\n') {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, seconds * 1000) <= 0 || ::read(fd, &c, 1) != 1) break;
    line += c;
  }
  return line;
}

}  // namespace

// `argv` needs at least two elements, as the failure text names the first two.
std::expected<void, std::string> run_command(const std::vector<std::string>& argv, const fs::path& log) {
  auto pid = spawn(argv, log);
  if (!pid) return std::unexpected(pid.error());
  int status = 0;
  while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal counts as failed too. The log is appended to, so the text may
  // include output of earlier commands that used the same file.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::unexpected(argv[0] + " " + argv[1] + " failed: " + read_file(log));
  }
  return {};
}

std::expected<std::unique_ptr<PeerProcess>, std::string> PeerProcess::start(const fs::path& script,
                                                                            const std::vector<std::string>& args,
                                                                            const fs::path& dir) {
  // -B: no bytecode cache in the source tree.
  std::vector<std::string> argv = {POSTWREN_PYTHON3, "-B", script.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  int in[2], out[2];
  // Close-on-exec keeps these descriptors out of other children; the copies that spawn() makes
  // with dup2 do not carry the flag.
  if (::pipe2(in, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe failed"));
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return std::unexpected(std::string("pipe failed"));
  }
  // Owns the parent's pipe ends from here on, so the returns below close them and kill a child
  // that did start.
  std::unique_ptr<PeerProcess> peer(new PeerProcess());
  peer->input_fd_ = in[1];
  peer->output_fd_ = out[0];
  // The child's ends are closed here right after the spawn. If this process kept out[1] open, a
  // script that dies early would give no end of file, and read_line() would wait out its limit.
  auto pid = spawn(argv, dir / "peer.log", out[1], in[0]);
  ::close(in[0]);
  ::close(out[1]);
  if (!pid) return std::unexpected(pid.error());
  peer->pid_ = *pid;
  const std::string line = read_line(peer->output_fd_, 20);
  if (!line.starts_with("PORT ")) {
    return std::unexpected(script.filename().string() + " did not start: " + read_file(dir / "peer.log"));
  }
  // For "PORT 8443" the number starts at index 5, and stoi() stops at the line feed.
  peer->port_ = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
  return peer;
}

PeerProcess::~PeerProcess() {
  // The guard matters, because kill() with -1 would signal every process this user may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    // Waiting reaps the child, so it has ended before the caller removes its folder.
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (input_fd_ >= 0) ::close(input_fd_);
  if (output_fd_ >= 0) ::close(output_fd_);
}

// The script must answer with exactly one line, since a further one would be returned by the next
// call.
std::string PeerProcess::ask(const std::string& line) const {
  const std::string sent = line + "\n";
  if (::write(input_fd_, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) return "";
  return read_line(output_fd_, 20);
}

std::vector<nlohmann::json> read_request_log(const fs::path& log) {
  std::vector<nlohmann::json> out;
  std::istringstream lines(read_file(log));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    auto request = nlohmann::json::parse(line);
    // The body may no longer be valid UTF-8 after this, and dump() on such a request throws by
    // default.
    request["body"] = latin1_bytes(request["body"].get<std::string>());
    out.push_back(std::move(request));
  }
  return out;
}

}  // namespace postwren::test_peers
