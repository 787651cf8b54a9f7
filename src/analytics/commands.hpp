// The facility's IPC commands, called as "plugin:beaconry|track_event",
// "plugin:beaconry|open_feedback_window" and "plugin:beaconry|submit_feedback".
#pragma once

#include <string_view>

#include "platform/shell/app.hpp"

namespace postwren::beaconry {

// Answers `call` when `command` is one of the three (track_event and
// open_feedback_window on the calling thread, the main thread; submit_feedback from a
// background task, as it waits for the service) and reports whether it was.
bool handle_command(platform::shell::AppHandle& app, std::string_view command, platform::shell::Invocation& call);

}  // namespace postwren::beaconry
