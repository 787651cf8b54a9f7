// Child processes of the loopback peers: helper commands run to completion (openssl)
// and peer scripts that serve until they are stopped.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace postwren::test_peers::peer_process {

// Runs `argv` to completion, its output appended to `log`; fails with the output
// when it exits with a status other than 0.
std::expected<void, std::string> run(const std::vector<std::string>& argv, const std::filesystem::path& log);

// A peer that listens on 127.0.0.1.
struct Listening {
  pid_t pid = -1;
  std::uint16_t port = 0;
};

// Starts `argv`, which prints "PORT <n>" on standard output once it listens; its
// standard error goes to `log`.
std::expected<Listening, std::string> start_listening(const std::vector<std::string>& argv,
                                                      const std::filesystem::path& log);

// Kills a started peer and reaps it.
void stop(pid_t pid);

// The JSON lines a peer logged, oldest first, each "body" turned from the Latin-1 text
// the peers log (one code point per byte) back into its bytes.
std::vector<nlohmann::json> read_request_log(const std::filesystem::path& log);

}  // namespace postwren::test_peers::peer_process
