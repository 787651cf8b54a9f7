/*
 * Keeps the drop callbacks of counted connections in a map whose rising keys make its first entry
 * the oldest. A key leaves the map either through finish or through a drop, which adds it to
 * closing_ until finish is called for it. The mutex guards the map and both counters, and drop
 * callbacks run after it is released.
 */
#include "bridge/server/connection_limit.hpp"

#include <algorithm>
#include <vector>

#include "bridge/server/host.hpp"

namespace postwren::bridge::server {

ConnectionLimit::ConnectionLimit(std::size_t limit, std::size_t share)
    : limit_(within_descriptor_share(limit, share)) {}

std::uint64_t ConnectionLimit::admit(std::function<void()> drop) {
  std::vector<std::function<void()>> dropped;
  std::uint64_t key;
  {
    std::lock_guard lock(mutex_);
    key = next_key_++;
    counted_.emplace(key, std::move(drop));
    while (counted_.size() > limit_) {
      auto oldest = counted_.begin();
      dropped.push_back(std::move(oldest->second));
      counted_.erase(oldest);
      ++closing_;
    }
  }
  // The mutex is not recursive, so a callback that came back into this object with the lock held
  // would deadlock.
  for (auto& end : dropped) end();
  return key;
}

void ConnectionLimit::finish(std::uint64_t key) {
  std::function<void()> unused;
  std::lock_guard lock(mutex_);
  if (auto it = counted_.find(key); it != counted_.end()) {
    // Destroyed after the lock is released: the callback may hold the last reference
    // to what it ends.
    unused = std::move(it->second);
    counted_.erase(it);
  } else {
    --closing_;
  }
}

bool ConnectionLimit::drop_oldest() {
  std::function<void()> drop;
  {
    std::lock_guard lock(mutex_);
    if (counted_.empty()) return false;
    drop = std::move(counted_.begin()->second);
    counted_.erase(counted_.begin());
    ++closing_;
  }
  drop();
  return true;
}

bool ConnectionLimit::closing_backlog() const {
  std::lock_guard lock(mutex_);
  return closing_ >= limit_;
}

// With a descriptor limit of 256, the default 64 handshakes stay at 64 (256 / 4), while the
// default 64 answers become 32 (256 / 8).
ConnectionLimits::ConnectionLimits(const Limits& limits)
    : handshakes(limits.max_handshakes, 4),
      answers(limits.max_http_answers, 8),
      route_requests(static_cast<std::ptrdiff_t>(std::max<std::size_t>(1, limits.max_route_requests))),
      descriptors(limits.reserved_descriptors) {}

}  // namespace postwren::bridge::server
