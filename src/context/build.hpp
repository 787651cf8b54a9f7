// The application context compiled into the program: its identity, its one declared
// window, its security, build and bundle settings, the settings of the deep-link and
// updater facilities, the package information, the default window icon, the front
// end's asset table and the access checker.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "platform/shell/app_context.hpp"

namespace postwren::context {

// The texts the builder parses. The defaults are the program's own values, which
// always parse; tests hand in broken ones.
struct Sources {
  std::string version;
  std::string dev_url;
  std::vector<platform::shell::Capability> capabilities;
};
Sources built_in_sources();

// Builds the context around the asset table, reading no file, environment variable or
// setting. Fails with the first text that does not parse.
std::expected<platform::shell::Context, std::string> build_context(platform::shell::AssetTable assets,
                                                                   const Sources& sources = built_in_sources());

// Builds the context on a thread of its own with an 8 MiB stack and waits for it. If
// the thread cannot be started the program stops with "unable to create thread with
// 8MiB stack"; if building fails, the process ends with exit code 101 after a line on
// standard error naming the failure.
platform::shell::Context build_on_context_thread(platform::shell::AssetTable assets,
                                                 const Sources& sources = built_in_sources());

}  // namespace postwren::context
