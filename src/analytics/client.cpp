/*
 * Turns tracked events into complete records, keeps the current session and drives the dispatcher
 * that holds the queue. An event is checked, gets its time and session id, is written as JSON with
 * sorted keys and is enqueued; sending is separate and happens in the polling thread or in a
 * blocking flush. Whether tracking is enabled is settled in create and stays fixed for the
 * client's life. Callers on several threads share the session, so it is read and changed under its
 * lock.
 */
#include "analytics/client.hpp"

#include <fmt/core.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <random>
#include <stdexcept>

#include "base/json/form.hpp"
#include "base/json/text_writer.hpp"
#include "base/log.hpp"

namespace postwren::beaconry {

namespace json = base::json;
namespace log = base::log;

namespace {

constexpr std::string_view kClientTarget = "beaconry::client";

Timestamp system_now() { return base::timestamp::now(); }

// Whether more than the idle limit lies between two moments; a clock set back gives
// a negative gap, which never ends a session.
bool idle_too_long(Timestamp from, Timestamp to) {
  const std::int64_t seconds = to.seconds - from.seconds;
  const std::int64_t limit = kSessionIdleLimit.count();
  // Nanoseconds only break a tie: a gap of exactly 14400 seconds keeps the session, one nanosecond
  // more ends it.
  return seconds > limit || (seconds == limit && to.nanos > from.nanos);
}

// One tracked event as the service receives it.
struct EventRecord {
  std::string event_name;
  std::optional<Value> props;  // null when absent
  std::string session_id;
  Value system_props;
  std::string timestamp;
};

const json::Form<EventRecord>& event_form() {
  using E = EventRecord;
  static const auto form = std::move(json::Form<E>("EventRecord")
                                         .required("eventName", &E::event_name)
                                         .optional("props", &E::props)
                                         .required("sessionId", &E::session_id)
                                         .required("systemProps", &E::system_props)
                                         .required("timestamp", &E::timestamp));
  return form;
}

// Each thread seeds its own generator on first use, so no lock is needed. The upper bound is
// inclusive, which keeps the result within the eight low digits a session id leaves for it.
std::uint64_t random_below_hundred_million() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return std::uniform_int_distribution<std::uint64_t>(0, 99'999'999)(generator);
}

// "1.5" for 1 and 500000000 with a scale of 1000000000: the fraction's significant
// digits only.
std::string decimal(std::uint64_t whole, std::uint64_t fraction, std::uint64_t scale) {
  std::string out = std::to_string(whole);
  if (fraction == 0) return out;
  // Adding the scale puts a 1 in front and so keeps leading zeros: 5000000 of 1000000000 becomes
  // "1005000000", then "005000000", and ends as "005". The fraction must be below the scale.
  std::string digits = std::to_string(fraction + scale).substr(1);
  while (digits.back() == '0') digits.pop_back();
  return out + "." + digits;
}

}  // namespace

// Uses the largest unit whose whole part is at least one: 1500000 ns gives "1.5ms", 999 ns stays
// "999ns". Negative durations count as zero.
std::string duration_text(std::chrono::nanoseconds d) {
  const auto ns = static_cast<std::uint64_t>(std::max<std::int64_t>(0, d.count()));
  if (ns >= 1'000'000'000) return decimal(ns / 1'000'000'000, ns % 1'000'000'000, 1'000'000'000) + "s";
  if (ns >= 1'000'000) return decimal(ns / 1'000'000, ns % 1'000'000, 1'000'000) + "ms";
  if (ns >= 1'000) return decimal(ns / 1'000, ns % 1'000, 1'000) + "\u00b5s";
  return std::to_string(ns) + "ns";
}

TrackingSession TrackingSession::start(Timestamp now) {
  // The seconds must not be negative, or the cast would wrap to a huge number; the client's now()
  // sees to that. For 1700000000 seconds and a random 42 the id is "170000000000000042".
  const auto seconds = static_cast<std::uint64_t>(now.seconds);
  return TrackingSession{std::to_string(seconds * 100'000'000 + random_below_hundred_million()), now};
}

std::expected<std::unique_ptr<BeaconryClient>, std::string> BeaconryClient::create(const Config& config,
                                                                                   std::string app_version,
                                                                                   SystemProperties props,
                                                                                   Clock clock) {
  bool enabled = config.enabled();
  // The properties are passed without a move, because the fallback below and the client itself
  // still need them.
  auto dispatcher = EventDispatcher::create(config, props);
  if (!dispatcher) {
    log::warn(kClientTarget, "could not build the analytics http client: {}. Tracking will be disabled.",
              dispatcher.error());
    // The flag has to drop together with the dispatcher; otherwise events would queue up on one
    // made from the disabled configuration.
    enabled = false;
    dispatcher = EventDispatcher::create(Config::disabled(config.limits), props);
    if (!dispatcher) return std::unexpected("could not build http client: " + dispatcher.error());
  }
  return std::unique_ptr<BeaconryClient>(new BeaconryClient(
      config, enabled, std::move(*dispatcher), std::move(app_version), std::move(props), std::move(clock)));
}

// The session must stay declared after the clock, since its initialiser calls now(), which reads
// clock_. An empty clock is replaced by the system's, so clock_ can be called without a check.
BeaconryClient::BeaconryClient(const Config& config, bool enabled, std::shared_ptr<EventDispatcher> dispatcher,
                               std::string app_version, SystemProperties props, Clock clock)
    : clock_(clock ? std::move(clock) : Clock(system_now)),
      app_version_(std::move(app_version)),
      props_(std::move(props)),
      limits_(config.limits),
      enabled_(enabled),
      dispatcher_(std::move(dispatcher)),
      session_(TrackingSession::start(now())) {}

BeaconryClient::~BeaconryClient() = default;

Timestamp BeaconryClient::now() const {
  // A clock before 1970 counts as the epoch itself.
  const Timestamp t = clock_();
  return t.seconds < 0 ? Timestamp{} : t;
}

// Returns a copy made under the lock; later events do not change it.
TrackingSession BeaconryClient::session() {
  auto session = session_.lock();
  if (!session) throw std::logic_error("could not lock events");
  return **session;
}

// All checks come before the session is touched, so a refused event neither prolongs a session nor
// reaches the queue. With tracking disabled even malformed props succeed.
std::expected<void, std::string> BeaconryClient::track_event(std::string_view name, std::optional<Value> props) {
  if (!enabled_) return {};
  if (props && !props->is_object()) return std::unexpected(std::string("event props must be absent or a JSON object"));
  if (name.size() > limits_.max_event_name_bytes) {
    return std::unexpected(fmt::format("event name is longer than {} bytes", limits_.max_event_name_bytes));
  }
  if (props && json::write_compact_lossy(*props).size() > limits_.max_event_props_bytes) {
    return std::unexpected(fmt::format("event props are longer than {} bytes as JSON", limits_.max_event_props_bytes));
  }
  // The event's time is read before waiting for the lock, so contention does not shift it.
  const std::string timestamp = base::timestamp::rfc3339_trimmed(now());
  std::string session_id;
  {
    auto session = session_.lock();
    if (!session) throw std::logic_error("could not lock events");
    const Timestamp at = now();
    // After too long a gap this event is the first of a new session. Otherwise the last activity
    // moves up to it, so the limit applies between neighbouring events and a session as a whole
    // may last far longer than four hours.
    if (idle_too_long((*session)->last_activity, at)) {
      **session = TrackingSession::start(now());
    } else {
      (*session)->last_activity = at;
    }
    // Copied while the lock is held, as another thread may replace the session right afterwards.
    session_id = (*session)->id;
  }
  const EventRecord record{
      .event_name = std::string(name),
      .props = std::move(props),
      .session_id = std::move(session_id),
      .system_props = system_properties_object(props_, app_version_),
      .timestamp = timestamp,
  };
  dispatcher_->enqueue(with_sorted_keys(event_form().write(record)));
  return {};
}

void BeaconryClient::start_polling(std::chrono::nanoseconds interval) {
  // The thread shares ownership of the dispatcher and keeps no pointer to the client.
  polling_ = std::jthread([dispatcher = dispatcher_, interval](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    try {
      while (true) {
        {
          std::unique_lock lock(mutex);
          // The predicate is never true, so a stray wake-up does not cut the wait short; it ends
          // when the interval has passed or a stop is requested. The mutex guards no data and is
          // there because the wait needs a lock.
          wake.wait_for(lock, stop, interval, [] { return false; });
        }
        if (stop.stop_requested()) return;
        dispatcher->flush(FlushLimit{.stop = stop});
      }
    } catch (const std::exception& e) {
      // A broken queue; nothing is sent from here on.
      log::error(kClientTarget, "analytics flush task ended: {}", e.what());
    }
  });
}

void BeaconryClient::flush_blocking() { flush_blocking_with_timeout(std::nullopt); }

void BeaconryClient::flush_blocking_with_timeout(std::optional<std::chrono::nanoseconds> limit) {
  FlushLimit flush_limit;
  if (limit) {
    // The limit is compared with the room left after the start, since adding it first could
    // overflow.
    const auto start = std::chrono::steady_clock::now();
    // A limit too far off to be written as a moment is no limit.
    if (*limit < std::chrono::steady_clock::time_point::max() - start) {
      flush_limit.deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(*limit);
    }
  }
  if (dispatcher_->flush(flush_limit) == FlushEnd::OutOfTime) {
    // Reading the limit here relies on a flush running out of time only when it was given a
    // deadline.
    log::debug(kClientTarget, "analytics flush timed out after {}", duration_text(*limit));
  }
}

// Unlike track_event, a disabled client is an error here, so the sender learns that the report was
// not delivered. An invalid payload is turned away before the dispatcher is involved.
std::expected<FeedbackResponse, std::string> BeaconryClient::submit_feedback(FeedbackPayload payload) const {
  if (!enabled_) return std::unexpected(std::string("Beaconry client is disabled"));
  if (auto valid = validate_payload(payload); !valid) return std::unexpected(valid.error());
  return dispatcher_->submit_feedback(std::move(payload), props_, app_version_);
}

}  // namespace postwren::beaconry
