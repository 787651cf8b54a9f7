#include "platform/browser.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "base/fs.hpp"

namespace postwren::platform::browser {

namespace {

constexpr std::array<std::string_view, 4> kChromePrograms = {"google-chrome", "google-chrome-stable", "chromium",
                                                             "chromium-browser"};
constexpr std::array<std::string_view, 2> kEdgePrograms = {"microsoft-edge", "microsoft-edge-stable"};

// What confstr(_CS_PATH) gives on glibc.
constexpr std::string_view kDefaultSearchPath = "/bin:/usr/bin";

bool is_executable_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string joined(std::span<const std::string_view> names) {
  std::string out;
  for (const auto name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// Reads the errno a failed child reported through `fd`; 0 when the pipe closed without
// one (the program was executed).
int read_child_errno(int fd) {
  int reported = 0;
  ssize_t got;
  do {
    got = ::read(fd, &reported, sizeof reported);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof reported) ? reported : 0;
}

// Only async-signal-safe calls from here on: the child of a multi-threaded process.
[[noreturn]] void report_and_exit(int fd, int error) {
  (void)!::write(fd, &error, sizeof error);
  ::_exit(127);
}

// The intermediate child: a new session, then the browser as its own child, then exit
// at once so that the browser is handed to init and never waited for by us.
[[noreturn]] void run_intermediate(int report_fd, int null_fd, const char* program, char* const argv[]) {
  if (::setsid() < 0) report_and_exit(report_fd, errno);
  const pid_t browser = ::fork();
  if (browser < 0) report_and_exit(report_fd, errno);
  if (browser > 0) ::_exit(0);
  if (::dup2(null_fd, STDIN_FILENO) < 0 || ::dup2(null_fd, STDOUT_FILENO) < 0) report_and_exit(report_fd, errno);
  ::execv(program, argv);
  report_and_exit(report_fd, errno);
}

}  // namespace

std::string_view display_name(Browser browser) {
  return browser == Browser::MicrosoftEdge ? "Microsoft Edge" : "Google Chrome";
}

std::span<const std::string_view> program_names(Browser browser) {
  if (browser == Browser::MicrosoftEdge) return kEdgePrograms;
  return kChromePrograms;
}

std::optional<std::filesystem::path> find_program(std::span<const std::string_view> names,
                                                  std::string_view search_path) {
  for (const auto name : names) {
    std::string_view rest = search_path;
    while (true) {
      const auto colon = rest.find(':');
      const std::string_view folder = rest.substr(0, colon);
      if (!folder.empty()) {
        auto candidate = std::filesystem::path(folder) / name;
        if (is_executable_file(candidate)) return candidate;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return std::nullopt;
}

std::string process_search_path() {
  const char* path = std::getenv("PATH");
  return path ? std::string(path) : std::string(kDefaultSearchPath);
}

std::expected<void, std::string> spawn_detached(const std::filesystem::path& program,
                                                const std::vector<std::string>& args) {
  // Everything the children need is prepared before fork.
  const std::string program_text = program.string();
  std::vector<std::string> arg_texts{program_text};
  arg_texts.insert(arg_texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : arg_texts) argv.push_back(a.data());
  argv.push_back(nullptr);

  base::fs::UniqueFd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null_fd) return std::unexpected(base::fs::last_error().message());
  // The browser's failure to start comes back through this pipe; a successful exec
  // closes it (close-on-exec), which the parent reads as end of file.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) < 0) return std::unexpected(base::fs::last_error().message());
  base::fs::UniqueFd report_read(report[0]);
  base::fs::UniqueFd report_write(report[1]);

  const pid_t intermediate = ::fork();
  if (intermediate == 0) {
    report_read.reset();
    run_intermediate(report_write.get(), null_fd.get(), program_text.c_str(), argv.data());
  }
  if (intermediate < 0) return std::unexpected(base::fs::last_error().message());
  report_write.reset();
  null_fd.reset();
  int status = 0;
  while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
  }
  const int child_error = read_child_errno(report_read.get());
  if (child_error != 0) return std::unexpected(std::error_code(child_error, std::generic_category()).message());
  return {};
}

std::expected<void, std::string> open_browser(Browser browser, std::string_view search_path) {
  const auto names = program_names(browser);
  const auto program = find_program(names, search_path);
  if (!program) {
    return std::unexpected(std::string(display_name(browser)) + " is not installed: none of " + joined(names) +
                           " was found on PATH");
  }
  return spawn_detached(*program, {});
}

}  // namespace postwren::platform::browser
