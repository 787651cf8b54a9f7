// The facility's IPC commands, called as "plugin:beaconry|track_event",
// "plugin:beaconry|open_feedback_window" and "plugin:beaconry|submit_feedback".
#pragma once

#include <memory>
#include <string_view>

#include "platform/shell/app.hpp"

namespace postwren::beaconry {

class BeaconryClient;

// Answers `call` when `command` is one of the three (track_event and
// open_feedback_window on the calling thread, the main thread; submit_feedback from a
// background task, as it waits for the service) and reports whether it was. `client`
// is the facility's; without one (its set-up has not run) the two commands that need
// it fail with the shell's state-not-managed error.
bool handle_command(const platform::shell::AppHandle& app, const std::shared_ptr<BeaconryClient>& client,
                    std::string_view command, platform::shell::Invocation& call);

}  // namespace postwren::beaconry
