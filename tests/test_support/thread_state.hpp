// What the kernel says of one thread of this process, for tests that must know a thread
// has come to wait (on a lock) before they go on.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace postwren::test_support {

// The calling thread's id, as /proc/self/task names it.
inline pid_t this_thread_id() { return ::gettid(); }

// Whether the thread `id` of this process is asleep in the kernel: blocked on a lock,
// a condition or a read (state "S" in /proc/self/task/{id}/stat).
inline bool thread_sleeps(pid_t id) {
  std::ifstream stat("/proc/self/task/" + std::to_string(id) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), {});
  // "{id} ({name}) {state} ...": the name may hold blanks and parentheses itself.
  const auto name_end = text.rfind(')');
  return name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] == 'S';
}

}  // namespace postwren::test_support
