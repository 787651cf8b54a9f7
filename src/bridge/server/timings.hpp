// The time limits of the bridge's connections: the handshake, the pause after an
// accept error, the pairing hello and the keep-alive. Every limit has the value the
// program runs with as its default, so tests can shorten it.
#pragma once

#include <chrono>

namespace postwren::bridge::server {

using std::chrono::milliseconds;

struct ConnectionTimings {
  // Routing peek, WebSocket upgrade, and reading an HTTP request's head and body.
  milliseconds handshake{15'000};
  // The pause after an accept error that passes (too many open files, no memory),
  // before the listener accepts again.
  milliseconds accept_retry{100};
  // The extension's first message after the upgrade.
  milliseconds hello{15'000};
  // Keep-alive: the ticker's period, how long a ping may stay unanswered, and how long
  // the extension may stay silent.
  milliseconds tick{5'000};
  milliseconds pong{5'000};
  milliseconds inactivity{90'000};
};

}  // namespace postwren::bridge::server
