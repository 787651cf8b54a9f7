#include "platform/shell/stop_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "base/fs.hpp"

namespace postwren::platform::shell {

namespace {

constexpr std::array<int, 3> kStopSignals = {SIGTERM, SIGINT, SIGHUP};

// The write end of the living watcher's pipe; -1 while there is none. Lock-free, so
// the handler may read it.
std::atomic<int> g_write_end{-1};
// Handlers between reading g_write_end and their write: the pipe is closed only once
// none is, so that no handler writes into a descriptor that names another file by then.
std::atomic<int> g_handlers_writing{0};

extern "C" void on_stop_signal(int signal) {
  const int saved = errno;
  const auto number = static_cast<unsigned char>(signal);
  g_handlers_writing.fetch_add(1);
  if (const int fd = g_write_end.load(); fd >= 0) (void)!::write(fd, &number, 1);
  g_handlers_writing.fetch_sub(1);
  errno = saved;
}

std::string system_error(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

struct StopSignals::State {
  base::fs::UniqueFd read_end;
  base::fs::UniqueFd write_end;
  std::array<struct sigaction, kStopSignals.size()> previous{};
  // Set at the end: signals still in the pipe are left unhandled.
  std::atomic<bool> ending{false};
  std::thread watcher;

  void restore_dispositions(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) ::sigaction(kStopSignals[i], &previous[i], nullptr);
  }

  // The dispositions found, but the default action, which would end the process by
  // the signal: those signals keep the handler, which drops them once no watcher lives.
  void give_back_dispositions() {
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
      const bool default_action = !(previous[i].sa_flags & SA_SIGINFO) && previous[i].sa_handler == SIG_DFL;
      if (!default_action) ::sigaction(kStopSignals[i], &previous[i], nullptr);
    }
  }
};

std::expected<std::unique_ptr<StopSignals>, std::string> StopSignals::watch(Handler handler) {
  auto state = std::make_unique<State>();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(system_error("stop signals: pipe"));
  state->read_end.reset(fds[0]);
  state->write_end.reset(fds[1]);
  // A burst of signals that fills the pipe must not hold the handler.
  if (::fcntl(fds[1], F_SETFL, O_NONBLOCK) != 0) return std::unexpected(system_error("stop signals: fcntl"));
  int none = -1;
  if (!g_write_end.compare_exchange_strong(none, fds[1])) {
    return std::unexpected(std::string("stop signals: another watcher lives"));
  }
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    if (::sigaction(kStopSignals[i], &action, &state->previous[i]) != 0) {
      std::string failed = system_error("stop signals: sigaction");
      state->restore_dispositions(i);
      g_write_end.store(-1);
      return std::unexpected(std::move(failed));
    }
  }
  state->watcher = std::thread([fd = fds[0], ending = &state->ending, handler = std::move(handler)] {
    while (true) {
      unsigned char number = 0;
      const ssize_t n = ::read(fd, &number, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || ending->load()) return;
      handler(number);
    }
  });
  return std::unique_ptr<StopSignals>(new StopSignals(std::move(state)));
}

StopSignals::StopSignals(std::unique_ptr<State> state) : state_(std::move(state)) {}

StopSignals::~StopSignals() {
  state_->give_back_dispositions();
  g_write_end.store(-1);
  while (g_handlers_writing.load() != 0) std::this_thread::yield();
  // The watcher returns at its next byte, or at the end of the pipe, which closing the
  // write end makes (a burst may have filled the pipe: nothing more would fit in it).
  state_->ending.store(true);
  state_->write_end.reset();
  state_->watcher.join();
}

}  // namespace postwren::platform::shell
