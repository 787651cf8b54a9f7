// The user's everyday browser: finding its program on the search path and starting it
// without waiting for it.
//
// The browser is started from an argument vector (no shell), in a session of its own,
// and is not a child of this process: it outlives the program and leaves no zombie.
// Its standard input and output are /dev/null (the headless channel's standard output
// must carry nothing but replies); its standard error is this process's.
//
// Thread rules: every function may be called from any thread; open_browser blocks only
// until the browser's program has been executed or has failed to start.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace postwren::platform::browser {

enum class Browser { GoogleChrome, MicrosoftEdge };

// "Google Chrome", "Microsoft Edge".
std::string_view display_name(Browser browser);

// The program names that start the browser, most preferred first: the vendor's own
// builds, then (for Google Chrome) the Chromium builds that stand in for them.
std::span<const std::string_view> program_names(Browser browser);

// The first of `names` found as an executable regular file in a folder of
// `search_path` (a colon-separated list; empty entries are skipped). Names are tried in
// order, each in every folder, so an earlier name wins over a later one anywhere.
std::optional<std::filesystem::path> find_program(std::span<const std::string_view> names,
                                                  std::string_view search_path);

// This process's PATH, or the system's default search path when PATH is unset.
std::string process_search_path();

// Starts `program` with `args` (argv[1..]) detached from this process. Fails with the
// system's error text when the program cannot be executed.
std::expected<void, std::string> spawn_detached(const std::filesystem::path& program,
                                                const std::vector<std::string>& args);

// Starts the browser's first program found on `search_path`, with no page to open.
// Fails with "{display name} is not installed: none of {names} was found on PATH"
// or the system's error text.
std::expected<void, std::string> open_browser(Browser browser, std::string_view search_path);

}  // namespace postwren::platform::browser
