// File-system nodes that are no regular files, for tests of writers that must leave
// them alone: a FIFO, a bound Unix socket and a character device (the kind /dev/null
// is, made apart from it).
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace postwren::test_support {

struct SpecialFile {
  std::string kind;  // "FIFO", "socket", "character device"
  std::filesystem::path path;
  mode_t type;  // S_IFIFO, S_IFSOCK, S_IFCHR
};

// Whether `path` still holds a node of `type` (the final link not followed).
inline bool is_node_of_type(const std::filesystem::path& path, mode_t type) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

// Makes one node of each kind in `folder`. The device is the memory device 1:3 (what
// /dev/null is); making it needs the right to, which tests have as root, and is left
// out where that right is missing.
inline std::vector<SpecialFile> make_special_files(const std::filesystem::path& folder) {
  std::vector<SpecialFile> made;
  const auto fifo = folder / "fifo";
  if (::mkfifo(fifo.c_str(), 0644) == 0) made.push_back({"FIFO", fifo, S_IFIFO});

  const auto socket_path = folder / "socket";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.native().size() < sizeof address.sun_path) {
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.native().size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The node stays after its socket is closed.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      made.push_back({"socket", socket_path, S_IFSOCK});
    }
    if (fd >= 0) ::close(fd);
  }

  const auto device = folder / "device";
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    made.push_back({"character device", device, S_IFCHR});
  }
  return made;
}

}  // namespace postwren::test_support
