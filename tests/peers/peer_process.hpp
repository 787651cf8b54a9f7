// The child processes of the loopback peers: a Python peer script that prints
// "PORT <n>" once it listens on 127.0.0.1 (and may then take commands line by line),
// the commands that prepare its files, and the request log such a script writes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace postwren::test_peers {

// The whole file; "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Runs a command to its end; fails with its output when it does not exit with 0.
std::expected<void, std::string> run_command(const std::vector<std::string>& argv, const std::filesystem::path& log);

// A peer script run by Python 3 until this is destroyed (it is killed then).
class PeerProcess {
 public:
  // Starts `script` with `args`; its output goes to `dir`/peer.log.
  static std::expected<std::unique_ptr<PeerProcess>, std::string> start(const std::filesystem::path& script,
                                                                        const std::vector<std::string>& args,
                                                                        const std::filesystem::path& dir);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  std::uint16_t port() const { return port_; }

  // Writes `line` and a line feed to the script's standard input and returns the line
  // it answers on its standard output, line feed included ("" after 20 s), for
  // scripts that take commands while they serve.
  std::string ask(const std::string& line) const;

 private:
  PeerProcess() = default;

  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  int input_fd_ = -1;   // the script's standard input
  int output_fd_ = -1;  // its standard output
};

// The requests a peer logged, oldest first: one JSON object per line ({"method",
// "path", "headers", "body"}), the body logged as Latin-1 text and given back as its
// raw bytes. A missing log is no request.
std::vector<nlohmann::json> read_request_log(const std::filesystem::path& log);

}  // namespace postwren::test_peers
