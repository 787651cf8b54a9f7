// The outbound side of analytics: the in-memory queue of tracked events and the
// uploads to the service, event batches and feedback reports.
//
// Thread rules: every operation may be called from any thread at any time. The queue
// lock is held only for one queue step, never across a request; flushes may overlap
// and never send one event twice.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "analytics/config.hpp"
#include "analytics/feedback.hpp"
#include "analytics/system_properties.hpp"
#include "base/poisonable.hpp"
#include "platform/http.hpp"
#include "platform/shell/types.hpp"

namespace postwren::beaconry {

using platform::shell::Value;

inline constexpr std::size_t kBatchSize = 25;

// When a flush has to give up: at a moment, or once stop is requested.
struct FlushLimit {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::stop_token stop;

  bool reached() const;
};

enum class FlushEnd {
  Finished,   // the queue ran dry, or the service could not be reached
  OutOfTime,  // the limit was reached while events were still to be sent
};

class EventDispatcher {
 public:
  // Fails when an HTTP client cannot be made (an unreadable certificate file).
  static std::expected<std::shared_ptr<EventDispatcher>, std::string> create(const Config& config,
                                                                             const SystemProperties& props);

  // Appends an event; beyond the cap the oldest waiting event is dropped.
  void enqueue(Value event);
  // Puts events back ahead of those waiting, in their order.
  void requeue_front(std::vector<Value> events);
  // Takes up to `count` events from the front.
  std::vector<Value> dequeue_many(std::size_t count);
  bool is_empty() const;
  // The waiting events, oldest first.
  std::vector<Value> pending() const;

  // Sends the queue in batches of up to 25, one after another, until it runs dry.
  // A batch answered with 2xx is done; other statuses drop it, except 5xx. A 5xx
  // batch, and one that got no answer, is put back, and the first batch without an
  // answer ends the flush. Reaching the limit puts back the batch in flight with the
  // others, ahead of the events never taken, in their order.
  FlushEnd flush(const FlushLimit& limit = {});

  // Posts one report as a multipart form. The payload must have passed
  // validate_payload.
  std::expected<FeedbackResponse, std::string> submit_feedback(FeedbackPayload payload, const SystemProperties& props,
                                                               const std::string& app_version) const;

 private:
  EventDispatcher(const Config& config, const SystemProperties& props, platform::http::Client events_client,
                  platform::http::Client feedback_client);

  enum class Delivery { Delivered, Retry, Dropped, NoAnswer };
  Delivery post_batch(const std::vector<Value>& batch, const FlushLimit& limit) const;
  void trim_to_cap(std::deque<Value>& queue) const;

  const std::string events_url_;
  const std::string feedback_url_;
  // App-Key and User-Agent, sent with every request.
  const std::vector<platform::http::Header> headers_;
  const std::size_t max_queued_;
  const platform::http::Client events_client_;
  const platform::http::Client feedback_client_;
  mutable base::Poisonable<std::deque<Value>> queue_;
};

// "{osName}/{osVersion} {engineName}/{engineVersion} {locale}", control characters
// removed from each part.
std::string user_agent(const SystemProperties& props);

// The system-properties object with the entries of a context object added, the
// system's own keys keeping the system's values. A context that is not an object is
// dropped.
Value build_feedback_context(std::optional<Value> context, const SystemProperties& props,
                             const std::string& app_version);

}  // namespace postwren::beaconry
