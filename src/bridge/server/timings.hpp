// The bridge's time limits: those of its connections (handshake, hello, keep-alive)
// and those of the requests it sends the extension. Every limit has the value the
// program runs with as its default, so tests can shorten it.
#pragma once

#include <chrono>

namespace postwren::bridge::server {

using std::chrono::milliseconds;

struct BridgeTimings {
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
  // Waiting for a ready extension before a login check or a publish job.
  milliseconds ready_wait{30'000};
  milliseconds ready_poll{500};
  // How long the status reports a reconnect request.
  milliseconds reconnect{60'000};
  // Replies to the requests.
  milliseconds auth{60'000};
  milliseconds sync{600'000};
  milliseconds deploy{120'000};
  milliseconds tabs{30'000};
  milliseconds pages_list{15'000};
  milliseconds extract{60'000};
};

}  // namespace postwren::bridge::server
