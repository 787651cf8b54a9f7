// How long `postwren --headless` takes from start to exit when its input is empty, and
// the most memory it holds, beside a bare `true` started the same way in the same run:
// what a headless start costs over starting any process at all. Each program runs
// POSTWREN_BENCH_RUNS times (21 by default), in turns, after one start that is not
// counted (it creates the program's data folder); medians are printed. The program
// runs with a home folder of its own and without a session bus. POSTWREN_BENCH_PROGRAM
// names another build of the program to time instead (an older one, to compare).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Run {
  double milliseconds = 0;
  long peak_kib = 0;
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "startup_bench: %s\n", what.c_str());
  std::exit(1);
}

// The benchmark's environment: ours, with the home folders moved to `home` and no
// session bus.
std::vector<std::string> environment(const fs::path& home) {
  constexpr std::string_view kDropped[] = {"HOME=", "XDG_DATA_HOME=", "TMPDIR=", "DBUS_SESSION_BUS_ADDRESS="};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry = *e;
    if (std::none_of(std::begin(kDropped), std::end(kDropped), [&](auto d) { return entry.starts_with(d); })) {
      env.emplace_back(entry);
    }
  }
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_DATA_HOME=" + (home / "data").string());
  env.push_back("TMPDIR=" + (home / "tmp").string());
  return env;
}

// Starts `argv` with standard input, output and error on /dev/null and waits for it.
Run run_once(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &files, nullptr, args.data(), envp.data()) != 0) fail("cannot start " + argv[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) fail("lost " + argv[0]);
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&files);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(argv[0] + " did not exit with 0");
  return {std::chrono::duration<double, std::milli>(end - start).count(), usage.ru_maxrss};
}

template <class T>
T median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  const char* set = std::getenv("POSTWREN_BENCH_RUNS");
  const int runs = std::max(1, set ? std::atoi(set) : 21);
  const fs::path home = fs::temp_directory_path() / ("postwren-startup-bench-" + std::to_string(getpid()));
  fs::create_directories(home / "tmp");
  const auto env = environment(home);
  const char* other = std::getenv("POSTWREN_BENCH_PROGRAM");
  const std::vector<std::string> program = {other ? other : POSTWREN_PROGRAM_PATH, "--headless"};
  const std::vector<std::string> peer = {"/bin/true"};

  run_once(program, env);
  std::vector<double> program_ms, peer_ms;
  std::vector<long> program_kib, peer_kib;
  for (int i = 0; i < runs; ++i) {
    const Run p = run_once(program, env);
    const Run t = run_once(peer, env);
    program_ms.push_back(p.milliseconds);
    program_kib.push_back(p.peak_kib);
    peer_ms.push_back(t.milliseconds);
    peer_kib.push_back(t.peak_kib);
  }
  fs::remove_all(home);

  std::printf("%-34s %12s %14s\n", "start to exit, empty input", "median ms", "peak MiB");
  std::printf("%-34s %12.1f %14.1f\n", "postwren --headless", median(program_ms), median(program_kib) / 1024.0);
  std::printf("%-34s %12.1f %14.1f\n", "true", median(peer_ms), median(peer_kib) / 1024.0);
  std::printf("%-34s %12.1f\n", "postwren --headless over true", median(program_ms) - median(peer_ms));
  return 0;
}
