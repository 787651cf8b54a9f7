// Running test code under the file permission checks that root normally bypasses.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace postwren::test_support {

// Runs `work` on a thread of its own whose effective capabilities lack the two that
// override file modes, so that even root cannot open a folder of mode 000 there; the
// rest of the test (capabilities belong to a thread) keeps them, and can clean up.
// False, and `work` not run, when the capabilities cannot be dropped.
[[nodiscard]] inline bool run_bound_by_file_modes(const std::function<void()>& work) {
  bool dropped = false;
  std::thread([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) return;
    for (unsigned cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) data[cap / 32].effective &= ~(1u << (cap % 32));
    if (::syscall(SYS_capset, &header, data) != 0) return;
    dropped = true;
    work();
  }).join();
  return dropped;
}

}  // namespace postwren::test_support
