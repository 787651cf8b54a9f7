/*
 * Measures the process's open file descriptors against its soft limit, to cap connection counts
 * and to keep some descriptors free. A DescriptorReserve reads the limit once, when it is built,
 * whereas has_room counts the open descriptors anew on each call. Without a known limit, bounds
 * are not reduced and has_room is true.
 */
#include "bridge/server/descriptor_reserve.hpp"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>

namespace postwren::bridge::server {

namespace {

// The descriptors open in this process, the one that counts them included; nothing
// when they cannot be counted.
std::optional<std::size_t> open_descriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return std::nullopt;
  std::size_t n = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++n;
  }
  ::closedir(dir);
  return n;
}

}  // namespace

std::optional<std::size_t> descriptor_limit() {
  rlimit descriptors{};
  if (::getrlimit(RLIMIT_NOFILE, &descriptors) != 0 || descriptors.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::size_t>(descriptors.rlim_cur);
}

std::size_t within_descriptor_share(std::size_t bound, std::size_t share) {
  if (auto limit = descriptor_limit()) bound = std::min(bound, *limit / share);
  return std::max<std::size_t>(1, bound);
}

DescriptorReserve::DescriptorReserve(std::size_t reserved) : limit_(descriptor_limit()) {
  // With a limit of 256, a requested 128 becomes 64, so has_room holds up to 192 open descriptors,
  // the counting one included.
  reserved_ = limit_ ? std::min(reserved, *limit_ / 4) : reserved;
}

bool DescriptorReserve::has_room() const {
  if (!limit_) return true;
  auto open = open_descriptors();
  return open && *open + reserved_ <= *limit_;
}

}  // namespace postwren::bridge::server
