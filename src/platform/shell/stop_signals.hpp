// The signals that ask a program to stop (SIGTERM when the session ends, SIGINT from
// a terminal's Ctrl+C, SIGHUP when the terminal goes), turned into a call on a thread
// of their own. The handler only writes the signal's number into a pipe (a self-pipe:
// the one thing a signal handler may safely do); a watching thread reads it and calls
// the program's handler there, where it may take locks and post work like any thread.
//
// One watcher at a time per process; while it lives it owns the three signals'
// dispositions. Its end gives back the ones it found, except the default action: a
// signal that found it stays caught, and is dropped, until the process ends, so that a
// burst of stop signals cannot end the program by the signal while it winds down.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace postwren::platform::shell {

class StopSignals {
 public:
  // Called on the watching thread with the signal's number, once per signal.
  using Handler = std::function<void(int signal)>;

  // Starts watching; an error when the pipe, the thread or the handlers cannot be set
  // up (nothing is changed then), or another watcher lives.
  static std::expected<std::unique_ptr<StopSignals>, std::string> watch(Handler handler);
  // Gives back the dispositions (but the default action), then stops and joins the
  // watching thread; a signal that comes later reaches no handler.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  struct State;

 private:
  explicit StopSignals(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace postwren::platform::shell
