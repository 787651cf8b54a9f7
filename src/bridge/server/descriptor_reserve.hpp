// The process's file descriptors as the bridge's network side sees them: what share of
// the limit its connections may take, and the descriptors it leaves to the rest of the
// program (its files, its database, its windows).
#pragma once

#include <cstddef>
#include <optional>

namespace postwren::bridge::server {

// The soft limit on open descriptors; nothing when there is none.
std::optional<std::size_t> descriptor_limit();

// `share` of the descriptor limit (a quarter: 4), at least 1 and at most `bound`.
std::size_t within_descriptor_share(std::size_t bound, std::size_t share);

class DescriptorReserve {
 public:
  // Keeps `reserved` descriptors free, at most a quarter of the limit.
  explicit DescriptorReserve(std::size_t reserved);

  std::size_t reserved() const { return reserved_; }
  // Whether more than the reserve are free now. Counting takes a descriptor: when none
  // is left for it, there is no room.
  bool has_room() const;

 private:
  std::optional<std::size_t> limit_;
  std::size_t reserved_ = 0;
};

}  // namespace postwren::bridge::server
