// The configuration compiled into the program: identity and the declared main window.
#pragma once

#include "platform/shell/types.hpp"

namespace postwren::context {

// The built-in context, made from literal values.
platform::shell::Context generate_context();

// Builds the context on a thread of its own with an 8 MiB stack and waits for it. If
// the thread cannot be started the program stops with "unable to create thread with
// 8MiB stack"; if building fails on it, the process ends with exit code 101.
platform::shell::Context build_on_context_thread();

}  // namespace postwren::context
