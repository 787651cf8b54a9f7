// Threads for work that may block for long: asynchronous IPC commands, network
// requests, waits on the extension bridge. Threads are created when every existing
// one is busy and are reused afterwards, so a slow task never delays another.
#pragma once

#include <functional>

namespace postwren::base::blocking_pool {

// Runs `task` on a pool thread. An exception escaping the task is caught and logged;
// it never ends the process.
void spawn(std::function<void()> task);

}  // namespace postwren::base::blocking_pool
