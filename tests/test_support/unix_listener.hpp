// A Unix stream socket that listens and never accepts, as the socket of a program
// stopped with SIGSTOP looks to its clients, and connections that fill its backlog.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "base/fs.hpp"

namespace postwren::test_support {

inline sockaddr_un unix_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// Listens at `path` (its folder made) with room for `backlog` waiting connections.
inline base::fs::UniqueFd listen_without_accepting(const std::filesystem::path& path, int backlog) {
  std::filesystem::create_directories(path.parent_path());
  base::fs::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = unix_address(path);
  if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), backlog) != 0) {
    return {};
  }
  return fd;
}

// Connects to `path` until the backlog takes no more connections; the connections,
// which must stay open for the backlog to stay full.
inline std::vector<base::fs::UniqueFd> fill_backlog(const std::filesystem::path& path) {
  std::vector<base::fs::UniqueFd> held;
  const sockaddr_un address = unix_address(path);
  for (int i = 0; i < 1000; ++i) {
    base::fs::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) break;
    held.push_back(std::move(fd));
  }
  return held;
}

}  // namespace postwren::test_support
