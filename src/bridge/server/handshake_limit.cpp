/*
 * Bounds the handshakes in progress by dropping the oldest when one more is admitted past the
 * limit. A dropped one stays in closing_ until its finish comes, which lets closing_backlog tell
 * when as many are still closing as the limit allows.
 */
#include "bridge/server/handshake_limit.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <vector>

namespace postwren::bridge::server {

namespace {

std::size_t within_descriptor_limit(std::size_t limit) {
  rlimit descriptors{};
  if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY) {
    limit = std::min<std::size_t>(limit, descriptors.rlim_cur / 4);
  }
  // A quarter of a very low descriptor limit rounds down to 0, as 3 / 4 does; with a limit of 0,
  // admit would drop the very connection it had just added.
  return std::max<std::size_t>(1, limit);
}

}  // namespace

HandshakeLimit::HandshakeLimit(std::size_t limit) : limit_(within_descriptor_limit(limit)) {}

std::uint64_t HandshakeLimit::admit(std::function<void()> drop) {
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
  for (auto& end : dropped) end();
  return key;
}

void HandshakeLimit::finish(std::uint64_t key) {
  std::function<void()> unused;
  std::lock_guard lock(mutex_);
  if (auto it = counted_.find(key); it != counted_.end()) {
    // Destroyed after the lock is released: the callback may hold the last reference
    // to what it ends.
    unused = std::move(it->second);
    counted_.erase(it);
  } else {
    // With a limit of 2 and keys 0 and 1 counted, admitting key 2 drops key 0 and makes closing_
    // 1; finish(0) then finds no entry and brings it back to 0.
    --closing_;
  }
}

bool HandshakeLimit::drop_oldest() {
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

bool HandshakeLimit::closing_backlog() const {
  std::lock_guard lock(mutex_);
  return closing_ >= limit_;
}

}  // namespace postwren::bridge::server
