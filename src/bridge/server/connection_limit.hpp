// Accepted connections of one kind, oldest first: those that have not finished their
// handshake yet (the routing peek, an HTTP request's head and body, the WebSocket
// upgrade and the pairing hello), or the HTTP answers being written. Their number is
// bounded: admitting one past the bound drops the oldest, so that a flood of idle
// connections, or of clients that never read their answer, cannot take every file
// descriptor of the process. A dropped connection holds its descriptors until it has
// closed on its own strand; those are counted too, so that the accept loop can wait
// for them. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <semaphore>

#include "bridge/server/descriptor_reserve.hpp"

namespace postwren::bridge::server {

struct Limits;

class ConnectionLimit {
 public:
  // Bounded by `limit`, and by `share` of the process's descriptor limit, so that these
  // connections leave most descriptors to the rest of the program.
  ConnectionLimit(std::size_t limit, std::size_t share);

  // Counts a connection from now on; `drop` ends it and may be called from any thread.
  // Past the bound the oldest counted connection is dropped (on this thread, with no
  // lock held) and no longer counted. Returns the key `finish` takes.
  std::uint64_t admit(std::function<void()> drop);
  // Stops counting the connection admitted under `key`: it is past this stage, or it
  // was dropped and is closing now. Called once for every key.
  void finish(std::uint64_t key);
  // Drops the oldest counted connection, if any, to free its descriptors; true when
  // there was one.
  bool drop_oldest();
  // Whether the dropped connections that have not finished yet are as many as the
  // bound: accepting more now would take descriptors faster than they are freed.
  bool closing_backlog() const;

 private:
  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::uint64_t next_key_ = 0;
  std::map<std::uint64_t, std::function<void()>> counted_;  // by key: oldest first
  std::size_t closing_ = 0;                                 // dropped, not finished yet
};

// What the accept loop and its connections share.
struct ConnectionLimits {
  explicit ConnectionLimits(const Limits& limits);
  // A quarter of the descriptors for connections in their handshake (one each), and as
  // many for the answers being written (the connection and the file it sends).
  ConnectionLimit handshakes;
  ConnectionLimit answers;
  std::counting_semaphore<> route_requests;
  DescriptorReserve descriptors;
};

}  // namespace postwren::bridge::server
