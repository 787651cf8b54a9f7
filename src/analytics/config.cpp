/*
 * Turns an application key and options into the client's configuration. Config::make checks the
 * form of the key, settles the host, then tests the key as a header value and the finished
 * addresses. The first check that fails is logged and yields a disabled configuration, so callers
 * get no error, only a configuration that does not track. The caller's limits are kept either way.
 */
#include "analytics/config.hpp"

#include <algorithm>
#include <vector>

#include "base/log.hpp"
#include "base/split.hpp"

namespace postwren::beaconry {

namespace {

namespace log = base::log;

constexpr std::string_view kConfigTarget = "beaconry::config";
constexpr std::string_view kDevelopmentServer = "http://localhost:3000";

// Header values may hold tabs and visible bytes, nothing else below 0x20 and no DEL.
bool is_header_value(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the range test without
    // this cast; as it is, they are accepted.
    const auto b = static_cast<unsigned char>(c);
    return c == '\t' || (b >= 0x20 && b != 0x7F);
  });
}

// The result is dereferenced unchecked, so the constant has to remain an address that parses.
base::url::HttpUrl development_root() { return *base::url::parse_http_url(kDevelopmentServer); }

}  // namespace

// Shows at most five characters and no more than half of the key: four bytes show two, twelve show
// five followed by seven stars. Shown bytes outside printable ASCII become '?', which keeps
// control characters out of the log.
std::string masked_key(std::string_view key) {
  const std::size_t shown = std::min<std::size_t>(5, key.size() / 2);
  std::string out;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto b = static_cast<unsigned char>(key[i]);
    out += i >= shown ? '*' : (b < 0x20 || b >= 0x7F ? '?' : key[i]);
  }
  return out;
}

// The key is left at its default; the addresses are filled in so that both fields still hold a
// parsed URL.
Config Config::disabled(Limits limits) {
  Config config;
  config.events_url = development_root();
  config.feedback_url = development_root();
  config.limits = limits;
  return config;
}

Config Config::make(std::string app_key, Options options) {
  // Exactly three parts are required, with the kind in the middle: "A-DEV-1" passes, "A-DEV-1-2"
  // has four parts and does not.
  const auto parts = base::split(app_key, '-');
  const bool known_kind = parts.size() == 3 && (parts[1] == "QZ" || parts[1] == "DEV");
  if (!known_kind) {
    log::debug(kConfigTarget, "The Beaconry App Key '{}' is invalid. Tracking will be disabled.", masked_key(app_key));
    return disabled(options.limits);
  }
  std::string host;
  // A host given in the options wins even for a DEV key; the kind matters only without one.
  if (options.host) {
    host = *options.host;
  } else if (parts[1] == "DEV") {
    host = kDevelopmentServer;
  } else {
    log::debug(kConfigTarget,
               "Host parameter must be defined when using Self-Hosted App Key. Tracking will be disabled.");
    return disabled(options.limits);
  }
  // The key travels as a header on every request, so it must be a valid header value.
  if (!is_header_value(app_key)) {
    log::warn(kConfigTarget, "The Beaconry App Key '{}' is not a valid header value. Tracking will be disabled.",
              masked_key(app_key));
    return disabled(options.limits);
  }
  // The endpoints are the host's text followed by their paths (not resolved against it).
  auto events = base::url::parse_http_url(host + "/api/v0/events");
  // Both addresses begin with the same host text, so testing the scheme of the events address
  // below covers this one too.
  auto feedback = base::url::parse_http_url(host + "/api/v0/feedback");
  if (!events || !feedback) {
    log::warn(kConfigTarget, "The analytics server address is not a usable URL ({}). Tracking will be disabled.",
              events ? feedback.error() : events.error());
    return disabled(options.limits);
  }
  // The key must not cross the network in the clear.
  if (events->scheme != "https" && !events->is_loopback()) {
    log::warn(kConfigTarget,
              "The analytics server address must use https unless it is a loopback address. Tracking will be "
              "disabled.");
    return disabled(options.limits);
  }
  Config config;
  config.app_key = std::move(app_key);
  config.events_url = std::move(*events);
  config.feedback_url = std::move(*feedback);
  config.flush_interval = options.flush_interval.value_or(60s);
  config.limits = options.limits;
  config.extra_ca_file = std::move(options.extra_ca_file);
  return config;
}

}  // namespace postwren::beaconry
