// The analytics client: the one long-lived object of the facility. It stamps tracked
// events with the time, its tracking session and the system properties, queues them
// on its dispatcher, sends the queue every flush interval on a thread of its own and
// on demand, and uploads feedback.
//
// Thread rules: every operation may be called from any thread. track_event never
// waits for the network; the blocking flushes and submit_feedback run on the calling
// thread and wait for the service (within their limits).
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "analytics/config.hpp"
#include "analytics/dispatcher.hpp"
#include "analytics/feedback.hpp"
#include "analytics/system_properties.hpp"
#include "base/poisonable.hpp"
#include "base/timestamp.hpp"

namespace postwren::beaconry {

using base::timestamp::Timestamp;
// Reads the wall clock (tests hand in their own).
using Clock = std::function<Timestamp()>;

// A run of events with no gap of more than four hours between two of them.
struct TrackingSession {
  // Seconds since the epoch at its start times 100,000,000, plus a random number
  // below 100,000,000, in decimal.
  std::string id;
  Timestamp last_activity;

  static TrackingSession start(Timestamp now);
};

inline constexpr std::chrono::seconds kSessionIdleLimit{4 * 60 * 60};

class BeaconryClient {
 public:
  // Collects nothing from the network and sends nothing. A configuration whose HTTP
  // clients cannot be made is logged and replaced by the disabled one; fails only when
  // not even that one's can be made (the HTTP library does not start).
  static std::expected<std::unique_ptr<BeaconryClient>, std::string> create(const Config& config,
                                                                            std::string app_version,
                                                                            SystemProperties props, Clock clock = {});
  ~BeaconryClient();
  BeaconryClient(const BeaconryClient&) = delete;
  BeaconryClient& operator=(const BeaconryClient&) = delete;

  bool enabled() const { return enabled_; }

  // Queues one event. With tracking disabled it succeeds and does nothing. Props must
  // be absent or a JSON object; the name and the props are capped in size.
  std::expected<void, std::string> track_event(std::string_view name, std::optional<Value> props);

  // Starts the background flush: one flush every `interval`, the first one interval
  // from now, the next wait starting when a flush has ended. Called once.
  void start_polling(std::chrono::nanoseconds interval);

  // Sends the queue now and returns when the flush has ended.
  void flush_blocking();
  // The same, giving up once `limit` has passed; what it took and could not deliver
  // is back at the front of the queue then.
  void flush_blocking_with_timeout(std::optional<std::chrono::nanoseconds> limit);

  // Checks and uploads one report; fails at once with tracking disabled.
  std::expected<FeedbackResponse, std::string> submit_feedback(FeedbackPayload payload) const;

  EventDispatcher& dispatcher() const { return *dispatcher_; }
  const SystemProperties& system_properties() const { return props_; }
  TrackingSession session();

 private:
  BeaconryClient(const Config& config, bool enabled, std::shared_ptr<EventDispatcher> dispatcher,
                 std::string app_version, SystemProperties props, Clock clock);
  Timestamp now() const;

  const Clock clock_;
  const std::string app_version_;
  const SystemProperties props_;
  const Limits limits_;
  const bool enabled_;
  const std::shared_ptr<EventDispatcher> dispatcher_;
  base::Poisonable<TrackingSession> session_;
  // Last, so that it stops before anything it uses goes away.
  std::jthread polling_;
};

// A duration as the logs write it: "3s", "1.5s", "250ms", "12µs", "0ns".
std::string duration_text(std::chrono::nanoseconds d);

}  // namespace postwren::beaconry
