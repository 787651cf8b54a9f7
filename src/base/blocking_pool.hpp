// Threads for work that may block for long: asynchronous IPC commands, network
// requests, waits on the extension bridge. Threads are created when every existing
// one is busy and are reused afterwards, so a slow task never delays another.
#pragma once

#include <functional>
#include <memory>

namespace postwren::base::blocking_pool {

// Runs `task` on a pool thread. An exception escaping the task is caught and logged;
// it never ends the process.
void spawn(std::function<void()> task);

// Tasks that run on the pool one after another, in the order they were given, each
// once the one before it has ended (an exception ends only its own task). Tasks of
// other sequences, and those spawned on their own, run beside them. A sequence may be
// given tasks from any thread; its tasks keep what they need alive themselves, and a
// sequence that goes first lets the tasks it was given run to their end.
class Sequence {
 public:
  Sequence();
  void spawn(std::function<void()> task);

  struct Queue;

 private:
  std::shared_ptr<Queue> queue_;
};

}  // namespace postwren::base::blocking_pool
