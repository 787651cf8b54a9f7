// Calls that share one piece of state (the settings record, the accounts) take effect
// in the order they arrived, while they run on the blocking pool. A call that takes
// its turn in the lane runs once every turn taken before it has ended, and holds back
// the turns taken after it: a change, or a call that must not be overtaken by one. A
// call that only waits for the lane runs once the turns taken before it arrived have
// ended, and holds back nothing: a long task (a push, a publish) that reads the state
// when it begins.
//
//   if (lane.idle()) run_now(); else lane.take_turn(run);   // a quick call, in order
//   lane.after(lane.taken(), run);                          // sees what came before
//
// Thread rules: any thread may admit calls, in the order that is to be kept (the
// command handler admits them on the main thread as they arrive). Tasks run on the
// blocking pool; an exception ends only its own task and still ends its turn.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace postwren::base {

class Lane {
 public:
  Lane();

  // Whether every turn taken so far has ended, so that a call may take effect at once.
  bool idle() const;

  // How many turns have been taken so far: what `after` waits for.
  std::uint64_t taken() const;

  // Runs `task` on the pool in its turn.
  void take_turn(std::function<void()> task);

  // Runs `task` in its turn and waits until it has ended; an exception it throws is
  // thrown here. Never from a task that holds a turn of this lane, which would wait
  // for itself, nor from a thread that must not wait (the main thread).
  void run_and_wait(const std::function<void()>& task);

  // Runs `task` on the pool once the first `turns` turns have ended: at once when they
  // have.
  void after(std::uint64_t turns, std::function<void()> task);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace postwren::base
