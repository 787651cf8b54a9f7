// What the application gives the analytics facility (an application key and options)
// and the configuration made of it: the key, the two endpoints of the analytics
// service and the flush interval. An empty key is the one form of disabled tracking.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/url.hpp"

namespace postwren::beaconry {

using namespace std::chrono_literals;

// Time limits and sizes. The defaults are the program's; tests hand in milliseconds.
struct Limits {
  // One batch upload, from connecting to the response head.
  std::chrono::milliseconds request_timeout = 10s;
  // A feedback upload carries up to five images, so it gets more room than a batch:
  // a limit for connecting, one for a transfer in which nothing moves, and a cap.
  std::chrono::milliseconds feedback_connect_timeout = 10s;
  std::chrono::milliseconds feedback_stall_timeout = 30s;
  std::chrono::milliseconds feedback_timeout = 120s;
  // The flush the facility runs when the application exits.
  std::chrono::nanoseconds exit_flush_limit = 3s;
  // Events waiting to be sent; the oldest are dropped beyond this.
  std::size_t max_queued_events = 10000;
  // A tracked event's name, and its properties as compact JSON.
  std::size_t max_event_name_bytes = 256;
  std::size_t max_event_props_bytes = 16 * 1024;
  // The body of a feedback reply that is read.
  std::size_t max_reply_bytes = 64 * 1024;
};

struct Options {
  // The service's base address, scheme included; absent: the key's kind decides.
  std::optional<std::string> host;
  // Time between two background flushes; absent: 60 seconds.
  std::optional<std::chrono::nanoseconds> flush_interval;
  Limits limits;
  // Certificate authorities trusted besides the system's (tests bring their own).
  std::optional<std::filesystem::path> extra_ca_file;
};

struct Config {
  std::string app_key;  // empty: tracking is disabled
  base::url::HttpUrl events_url;
  base::url::HttpUrl feedback_url;
  std::chrono::nanoseconds flush_interval = 60s;
  Limits limits;
  std::optional<std::filesystem::path> extra_ca_file;

  bool enabled() const { return !app_key.empty(); }

  // Tracking disabled; both endpoints are the root of the local development server.
  static Config disabled(Limits limits = {});

  // Never fails: a key that is unusable, that needs a host when none is given, or
  // that is no valid header value, and a host that makes no usable address, give the
  // disabled configuration and one log record saying why.
  static Config make(std::string app_key, Options options);
};

// The key as logs may show it: its first characters, the rest masked.
std::string masked_key(std::string_view key);

}  // namespace postwren::beaconry
