/*
 * Tracked events wait in one locked deque, and flush moves them to the service: it takes a batch
 * off the front, posts it, and lets the outcome decide whether the batch is gone or goes back.
 * Events taken for a flush are held by that flush alone until it ends, which is how overlapping
 * flushes avoid sending the same one. Feedback reports take a separate path that never touches the
 * queue: a multipart form is posted and the JSON reply is read. The two paths use separate HTTP
 * clients with their own limits but share the headers built in the constructor.
 */
#include "analytics/dispatcher.hpp"

#include <fmt/core.h>

#include <stdexcept>

#include "analytics/multipart.hpp"
#include "base/json/text_writer.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"

namespace postwren::beaconry {

namespace http = platform::http;
namespace json = base::json;
namespace log = base::log;

namespace {

constexpr std::string_view kDispatcherTarget = "beaconry::dispatcher";

// A status as the logs and the feedback errors show it: "404 Not Found", or the code
// and "<unknown status code>".
std::string status_text(int status) {
  const std::string_view reason = http::standard_reason(status);
  return std::to_string(status) + " " + (reason.empty() ? std::string("<unknown status code>") : std::string(reason));
}

// Makes text fit for a header value: "a\r\nb" becomes "ab". The cast matters where char is signed,
// since a UTF-8 byte such as 0xC3 would otherwise compare as negative and be removed as if it were
// a control character.
std::string without_controls(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F) out += c;
  }
  return out;
}

http::Options events_options(const Config& config) {
  http::Options options;
  options.total_timeout = config.limits.request_timeout;
  // The key goes to the configured host only: a redirect is an answer like any other.
  options.max_redirects = 0;
  // post_batch decides by the status alone, so the body is not read.
  options.read_body_if = [](const http::ResponseHead&) { return false; };
  options.extra_ca_file = config.extra_ca_file;
  return options;
}

http::Options feedback_options(const Config& config) {
  http::Options options;
  options.connect_timeout = config.limits.feedback_connect_timeout;
  options.stall_timeout = config.limits.feedback_stall_timeout;
  options.total_timeout = config.limits.feedback_timeout;
  // A 3xx answer therefore reaches submit_feedback as an unsuccessful status and is reported as an
  // error.
  options.max_redirects = 0;
  options.max_body_bytes = config.limits.max_reply_bytes;
  options.extra_ca_file = config.extra_ca_file;
  return options;
}

// Ends a queue operation that got no lock guard, so that no caller goes on as if its events had
// been stored or taken.
[[noreturn]] void broken_queue(const char* what) { throw std::logic_error(what); }

}  // namespace

bool FlushLimit::reached() const {
  // A default FlushLimit has no deadline and a token without a stop source, so it is never
  // reached.
  return stop.stop_requested() || (deadline && std::chrono::steady_clock::now() >= *deadline);
}

std::string user_agent(const SystemProperties& props) {
  return fmt::format("{}/{} {}/{} {}", without_controls(props.os_name), without_controls(props.os_version),
                     without_controls(props.engine_name), without_controls(props.engine_version),
                     without_controls(props.locale));
}

Value build_feedback_context(std::optional<Value> context, const SystemProperties& props,
                             const std::string& app_version) {
  Value out = system_properties_object(props, app_version);
  if (context && context->is_object()) {
    for (auto& [key, value] : context->items()) {
      // Entries are added only under keys still free, so the page cannot override a system
      // property. The values can be moved because the context was passed by value.
      if (!out.contains(key)) out[key] = std::move(value);
    }
  }
  return with_sorted_keys(out);
}

std::expected<std::shared_ptr<EventDispatcher>, std::string> EventDispatcher::create(const Config& config,
                                                                                     const SystemProperties& props) {
  auto events_client = http::Client::create(events_options(config));
  if (!events_client) return std::unexpected(events_client.error());
  auto feedback_client = http::Client::create(feedback_options(config));
  if (!feedback_client) return std::unexpected(feedback_client.error());
  // The constructor is private, which rules out std::make_shared here.
  return std::shared_ptr<EventDispatcher>(
      new EventDispatcher(config, props, std::move(*events_client), std::move(*feedback_client)));
}

EventDispatcher::EventDispatcher(const Config& config, const SystemProperties& props, http::Client events_client,
                                 http::Client feedback_client)
    : events_url_(config.events_url.href),
      feedback_url_(config.feedback_url.href),
      headers_{{"App-Key", config.app_key}, {"User-Agent", user_agent(props)}},
      max_queued_(config.limits.max_queued_events),
      events_client_(std::move(events_client)),
      feedback_client_(std::move(feedback_client)) {}

// The caller must hold the queue lock. Put-back events sit at the front and so are the first to
// go: with a cap of 10000, 9990 waiting events and 25 put back, the first 15 of those 25 are
// dropped.
void EventDispatcher::trim_to_cap(std::deque<Value>& queue) const {
  std::size_t dropped = 0;
  for (; queue.size() > max_queued_; ++dropped) queue.pop_front();
  if (dropped > 0) log::debug(kDispatcherTarget, "event queue full, oldest events dropped: {}", dropped);
}

void EventDispatcher::enqueue(Value event) {
  auto queue = queue_.lock();
  if (!queue) broken_queue("could not lock queue");
  (*queue)->push_back(std::move(event));
  trim_to_cap(**queue);
}

void EventDispatcher::requeue_front(std::vector<Value> events) {
  auto queue = queue_.lock();
  if (!queue) broken_queue("could not lock queue");
  (*queue)->insert((*queue)->begin(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
  trim_to_cap(**queue);
}

std::vector<Value> EventDispatcher::dequeue_many(std::size_t count) {
  auto queue = queue_.lock();
  if (!queue) broken_queue("could not lock queue");
  auto& q = **queue;
  // Asking for more than is waiting gives what there is, and an empty queue gives an empty vector,
  // which flush takes as its end.
  const auto taken = static_cast<std::ptrdiff_t>(std::min(count, q.size()));
  std::vector<Value> out(std::make_move_iterator(q.begin()), std::make_move_iterator(q.begin() + taken));
  // The moved-from events must leave under the same lock that took them, or another flush could
  // pick up their empty shells.
  q.erase(q.begin(), q.begin() + taken);
  return out;
}

bool EventDispatcher::is_empty() const {
  auto queue = queue_.lock();
  if (!queue) broken_queue("could not lock queue for reading");
  return (*queue)->empty();
}

std::vector<Value> EventDispatcher::pending() const {
  auto queue = queue_.lock();
  if (!queue) broken_queue("could not lock queue for reading");
  return std::vector<Value>((*queue)->begin(), (*queue)->end());
}

// Leaves the batch untouched, so that flush can still put the events back after a failure.
EventDispatcher::Delivery EventDispatcher::post_batch(const std::vector<Value>& batch, const FlushLimit& limit) const {
  http::Request request{.method = "POST", .url = events_url_, .headers = headers_};
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = json::write_compact_lossy(Value(batch));
  // The deadline can cut this request short. A stop request is not passed on; flush notices it
  // before posting the next batch.
  request.deadline = limit.deadline;
  auto response = events_client_.perform(request);
  if (!response) {
    // Running into the flush's own limit is no failure of the service.
    if (!limit.reached()) log::debug(kDispatcherTarget, "failed to track_event: {}", response.error().message());
    return Delivery::NoAnswer;
  }
  const int status = response->head.status;
  if (response->head.success()) {
    log::trace(kDispatcherTarget, "sent {} tracking events", batch.size());
    return Delivery::Delivered;
  }
  log::debug(kDispatcherTarget, "failed to track_event with status code {}", status_text(status));
  // Success has been handled above, so 503 gives Retry, while 404 and an unfollowed 302 give
  // Dropped.
  return status >= 500 && status <= 599 ? Delivery::Retry : Delivery::Dropped;
}

FlushEnd EventDispatcher::flush(const FlushLimit& limit) {
  log::trace(kDispatcherTarget, "flushing tracking events");
  // Another flush may empty the queue right after this check; the first batch is then empty and
  // the loop ends at once.
  if (is_empty()) {
    log::trace(kDispatcherTarget, "nothing to send");
    return FlushEnd::Finished;
  }
  // Failed batches are collected here and put back only after the loop. Put back at once, a batch
  // answered with 503 would be taken again in the next round, without end while the service keeps
  // failing. With 60 events the batches are 25, 25 and 10: if they end in 503, 200 and no answer,
  // 35 events go back in their old order.
  std::vector<Value> undelivered;
  FlushEnd end = FlushEnd::Finished;
  while (true) {
    auto batch = dequeue_many(kBatchSize);
    if (batch.empty()) break;
    // Looked at only after the empty check, so a queue that has run dry counts as Finished even
    // when the limit has just passed. Past the limit, the batch keeps its initial NoAnswer and
    // goes back unsent.
    const bool out_of_time = limit.reached();
    Delivery delivery = Delivery::NoAnswer;
    if (!out_of_time) {
      log::trace(kDispatcherTarget, "preparing {} events to send", batch.size());
      delivery = post_batch(batch, limit);
    }
    if (delivery == Delivery::Delivered || delivery == Delivery::Dropped) continue;
    undelivered.insert(undelivered.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    if (delivery == Delivery::NoAnswer) {
      // Without an answer for one batch the others would wait for nothing as well.
      if (limit.reached()) end = FlushEnd::OutOfTime;
      break;
    }
  }
  // Events queued during the flush stay behind the returned ones. With nothing undelivered this
  // inserts nothing.
  requeue_front(std::move(undelivered));
  return end;
}

std::expected<FeedbackResponse, std::string> EventDispatcher::submit_feedback(FeedbackPayload payload,
                                                                              const SystemProperties& props,
                                                                              const std::string& app_version) const {
  MultipartForm form;
  form.add_text("type", payload.type);
  form.add_text("content", payload.content);
  if (payload.contact) form.add_text("contact", *payload.contact);
  if (payload.rating) form.add_text("rating", std::to_string(*payload.rating));
  form.add_text("context",
                json::write_compact_lossy(build_feedback_context(std::move(payload.context), props, app_version)));
  // Every image is decoded before the request is made, so one bad image fails the whole report and
  // nothing is sent.
  for (const auto& image : payload.images.value_or(std::vector<FeedbackImage>{})) {
    auto decoded = decode_feedback_image(image);
    if (!decoded) return std::unexpected(decoded.error());
    form.add_file("images", decoded->file_name, decoded->mime_type, decoded->bytes);
  }

  http::Request request{.method = "POST", .url = feedback_url_, .headers = headers_};
  // The content type has to be read before finish, which consumes the form.
  request.headers.push_back({"Content-Type", form.content_type()});
  request.body = std::move(form).finish();
  auto response = feedback_client_.perform(request);
  // At this stage there is no response head to judge. A later failure is taken to carry one, and
  // the code below relies on that.
  if (!response && response.error().stage() == http::Failure::Stage::Request) {
    return std::unexpected("Failed to submit feedback: " + response.error().message());
  }
  const http::ResponseHead& head = response ? response->head : *response.error().head();
  if (!head.success()) {
    // The status is reported even when the body could not be read: a 500 with a broken body gives
    // "Feedback submission failed (500 Internal Server Error): Unknown error".
    const std::string body = response ? base::utf8::lossy(response->body) : std::string("Unknown error");
    return std::unexpected(fmt::format("Feedback submission failed ({}): {}", status_text(head.status), body));
  }
  // The service accepted the report but its reply did not arrive whole, so the caller gets an
  // error although the upload succeeded.
  if (!response) return std::unexpected("Failed to parse feedback response: " + response.error().message());
  auto reply = json::read_text<FeedbackResponse>(response->body);
  if (!reply) return std::unexpected(std::string("Failed to parse feedback response: error decoding response body"));
  return std::move(*reply);
}

}  // namespace postwren::beaconry
