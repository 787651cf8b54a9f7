// Starting and talking to the helper processes of the peers (the openssl command,
// the Python servers).
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace postwren::test_peers {

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);

// Spawns `argv` with standard error going to `output`, standard output to
// `stdout_fd` (or `output` when -1) and standard input from `stdin_fd` (or
// /dev/null when -1).
std::expected<pid_t, std::string> spawn(const std::vector<std::string>& argv, const std::filesystem::path& output,
                                        int stdout_fd = -1, int stdin_fd = -1);

// Runs `argv` to its end; fails with its output when it does not exit with 0.
std::expected<void, std::string> run(const std::vector<std::string>& argv, const std::filesystem::path& log);

// Kills a spawned process and reaps it.
void kill_and_reap(pid_t pid);

// Reads one line from `fd` within `seconds`, line feed included.
std::string read_line(int fd, int seconds);

}  // namespace postwren::test_peers
