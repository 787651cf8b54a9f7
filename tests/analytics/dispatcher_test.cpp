// The event queue and its batch upload against a loopback analytics service.
#include "analytics/dispatcher.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "analytics_fixture.hpp"
#include "base/json/text_writer.hpp"
#include "test_support/hang_guard.hpp"
#include "test_support/log_capture.hpp"

namespace postwren::beaconry {
namespace {

using base::log::Level;
using nlohmann::json;

constexpr std::string_view kTarget = "beaconry::dispatcher";

// Events here carry just a number "n", so loss, duplicates and order can be read as plain
// integers, both from the queue through pending() and from what the loopback service received.
class DispatcherTest : public AnalyticsTest {
 protected:
  std::shared_ptr<EventDispatcher> dispatcher_for(const Config& config) {
    auto made = EventDispatcher::create(config, test_properties());
    // The streamed made.error() is evaluated only when the check fails, so it is not called on a
    // successful result.
    EXPECT_TRUE(made) << made.error();
    return *made;
  }

  // The upper bound is excluded, as in range(): from 0 to 60 queues 0 to 59, and the same two
  // arguments give the expected list.
  static void enqueue_numbered(EventDispatcher& d, int from, int to) {
    for (int n = from; n < to; ++n) d.enqueue(Value{{"n", n}});
  }
  // The numbers of events, in order.
  static std::vector<int> numbers(const std::vector<Value>& events) {
    std::vector<int> out;
    for (const auto& e : events) out.push_back(e["n"].get<int>());
    return out;
  }
  // Joins the batches in the order the service got them. The borders between batches are lost, so
  // tests that care about sizes check them separately.
  static std::vector<int> numbers_sent(const std::vector<json>& batches) {
    std::vector<int> out;
    for (const auto& b : batches) {
      for (const auto& e : b) out.push_back(e["n"].get<int>());
    }
    return out;
  }
  static std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int n = from; n < to; ++n) out.push_back(n);
    return out;
  }
};

// Sixty events must leave as 25, 25 and 10: one flush goes on until the queue is empty instead of
// sending a single batch.
TEST_F(DispatcherTest, SendsBatchesOfAtMost25OldestFirst) {
  test_support::ScopedLogCapture logs;
  auto d = dispatcher_for(config());
  enqueue_numbered(*d, 0, 60);
  EXPECT_EQ(d->flush(), FlushEnd::Finished);
  EXPECT_TRUE(d->is_empty());

  const auto requests = service().requests();
  ASSERT_EQ(requests.size(), 3u);
  std::vector<std::size_t> sizes;
  for (const auto& r : requests) {
    EXPECT_EQ(r["method"], "POST");
    EXPECT_EQ(r["path"], "/api/v0/events");
    EXPECT_EQ(test_peers::header_of(r, "App-Key"), kTestKey);
    EXPECT_EQ(test_peers::header_of(r, "Content-Type"), "application/json");
    EXPECT_EQ(test_peers::header_of(r, "User-Agent"), "Debian GNU/Linux/12.0.0 WebKit/2.40.5 de-DE");
    EXPECT_EQ(test_peers::header_of(r, "Accept"), "*/*");
    // Encodes the parsed body again and compares the text, so the upload must match the compact
    // writer byte for byte, not merely mean the same JSON.
    EXPECT_EQ(r["body"], base::json::write_compact_lossy(Value(r["json"])));
    sizes.push_back(r["json"].size());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{25, 25, 10}));
  EXPECT_EQ(numbers_sent(service().batches()), range(0, 60));
  for (const char* line : {"flushing tracking events", "preparing 25 events to send", "preparing 10 events to send",
                           "sent 25 tracking events", "sent 10 tracking events"}) {
    EXPECT_TRUE(logs.has(Level::Trace, kTarget, line)) << line;
  }
}

TEST_F(DispatcherTest, AnEmptyQueueSendsNothing) {
  test_support::ScopedLogCapture logs;
  auto d = dispatcher_for(config());
  EXPECT_EQ(d->flush(), FlushEnd::Finished);
  EXPECT_TRUE(logs.has(Level::Trace, kTarget, "nothing to send"));
  EXPECT_TRUE(service().requests().empty());
}

TEST_F(DispatcherTest, ABatchAnsweredWith5xxComesBackAndArrivesOnceTheServiceRecovers) {
  test_support::ScopedLogCapture logs;
  // Scripted answers are used up in request order: events 0 to 24 succeed, 25 to 49 meet the 503,
  // and 50 to 59 get the default answer. The flush goes on after a 5xx and still ends as finished.
  service().script(AnalyticsPeer::kEventsPath, {Answer{}, Answer{.status = 503}});
  auto d = dispatcher_for(config());
  enqueue_numbered(*d, 0, 60);
  EXPECT_EQ(d->flush(), FlushEnd::Finished);
  // The service records a batch even when it answers 503, so the refused events count as sent here
  // while they are also pending again.
  EXPECT_EQ(numbers_sent(service().batches()), range(0, 60));
  EXPECT_EQ(numbers(d->pending()), range(25, 50));
  EXPECT_TRUE(logs.has(Level::Debug, kTarget, "failed to track_event with status code 503 Service Unavailable"));

  // Events tracked meanwhile queue behind the ones that wait for a retry.
  enqueue_numbered(*d, 60, 62);
  EXPECT_EQ(d->flush(), FlushEnd::Finished);
  EXPECT_TRUE(d->is_empty());
  const auto batches = service().batches();
  // Three requests from the first flush and two from the second: 25 returned events plus 2 new
  // ones make 27, sent as 25 and 2.
  ASSERT_EQ(batches.size(), 5u);
  auto retried = range(25, 50);
  retried.insert(retried.end(), {60, 61});
  EXPECT_EQ(numbers_sent({batches[3], batches[4]}), retried);
}

TEST_F(DispatcherTest, OtherStatusesDropTheBatchAndRedirectsAreNotFollowed) {
  test_support::ScopedLogCapture logs;
  // The redirect target is a second service that records its own requests, so a followed redirect
  // would show up there.
  auto& elsewhere = another_service();
  const std::string redirected_to = elsewhere.base_url() + AnalyticsPeer::kEventsPath;
  struct Case {
    Answer answer;
    std::string logged;
  };
  // Both ways of redirecting are covered, a 302 with a Location header and a 307. The codes 499
  // and 600 have no standard reason phrase, and 600 lies above the 5xx range, so its batch is
  // dropped rather than kept for a retry.
  const Case cases[] = {
      {Answer{.status = 400}, "400 Bad Request"},
      {Answer{.status = 404, .body = "no such thing"}, "404 Not Found"},
      {Answer{.status = 302, .headers = {{"Location", redirected_to}}}, "302 Found"},
      {Answer{.redirect = redirected_to}, "307 Temporary Redirect"},
      {Answer{.status = 499}, "499 <unknown status code>"},
      {Answer{.status = 600}, "600 <unknown status code>"},
  };
  auto d = dispatcher_for(config());
  for (const auto& c : cases) {
    service().script(AnalyticsPeer::kEventsPath, {c.answer});
    enqueue_numbered(*d, 0, 3);
    EXPECT_EQ(d->flush(), FlushEnd::Finished);
    EXPECT_TRUE(d->is_empty()) << c.logged << " left " << d->pending().size();
    EXPECT_TRUE(logs.has(Level::Debug, kTarget, "failed to track_event with status code " + c.logged)) << c.logged;
  }
  EXPECT_TRUE(elsewhere.requests().empty());
  // A 2xx answer with a body is a success whatever the body says.
  service().script(AnalyticsPeer::kEventsPath, {Answer{.status = 202, .body = "{\"error\": true}"}});
  enqueue_numbered(*d, 0, 1);
  d->flush();
  EXPECT_TRUE(d->is_empty());
}

TEST_F(DispatcherTest, WithoutAnAnswerTheFlushStopsAndKeepsTheQueueInOrder) {
  test_support::ScopedLogCapture logs;
  auto down = dispatcher_for(config_for(closed_address()));
  enqueue_numbered(*down, 0, 60);
  EXPECT_EQ(down->flush(), FlushEnd::Finished);
  EXPECT_EQ(numbers(down->pending()), range(0, 60));
  std::size_t failures = 0;
  // Adds one for each match, as true converts to 1. The colon in the prefix selects failures
  // without an answer, since answered ones read "failed to track_event with status code".
  for (const auto& r : logs.sink().records()) failures += r.message.starts_with("failed to track_event: ");
  // Sixty events would make three batches, so a single failure shows that the flush stopped at the
  // first one.
  EXPECT_EQ(failures, 1u);

  // A service that takes longer than the request limit counts the same; one request is
  // made. The limit is long enough for the request to reach the service first.
  Limits limits = patient_limits();
  limits.request_timeout = 5s;
  // With no scripted answers, the last argument applies from the first request on, so the upload
  // hangs until the 5 second limit ends it.
  service().script(AnalyticsPeer::kEventsPath, {}, Answer{.hang = true});
  auto slow = dispatcher_for(config(limits));
  enqueue_numbered(*slow, 0, 60);
  EXPECT_EQ(slow->flush(), FlushEnd::Finished);
  EXPECT_EQ(numbers(slow->pending()), range(0, 60));
  EXPECT_EQ(service().requests().size(), 1u);
}

TEST_F(DispatcherTest, ADeadlinePutsBackWhatItTookAheadOfTheRest) {
  test_support::ScopedLogCapture logs;
  // One hundred events meet three kinds of answer: 0 to 24 are accepted, 25 to 49 get the 503, and
  // 50 to 74 hang until the deadline. Events 75 to 99 are not sent.
  service().script(AnalyticsPeer::kEventsPath, {Answer{}, Answer{.status = 503}}, Answer{.hang = true});
  auto d = dispatcher_for(config());
  enqueue_numbered(*d, 0, 100);
  // Given up at the deadline: the request's own limit (kNever) would end the flush as
  // finished, with a failure logged. The deadline leaves a busy machine the time for the
  // two answered requests and the start of the third.
  const FlushLimit ten_seconds{.deadline = std::chrono::steady_clock::now() + 10s};
  EXPECT_EQ(test_support::without_hanging([&] { return d->flush(ten_seconds); }, "the flush with a deadline"),
            FlushEnd::OutOfTime);
  // The first batch was delivered; the 503 batch and the one in flight wait in front.
  EXPECT_EQ(numbers_sent({service().batches()[0]}), range(0, 25));
  // The order shows how events return: the refused 25 to 49 first, then the interrupted 50 to 74,
  // then the untouched rest.
  EXPECT_EQ(numbers(d->pending()), range(25, 100));
  for (const auto& r : logs.sink().records())
    EXPECT_FALSE(r.message.starts_with("failed to track_event: ")) << r.message;

  // A deadline that has passed sends nothing and keeps everything.
  EXPECT_EQ(d->flush(FlushLimit{.deadline = std::chrono::steady_clock::now()}), FlushEnd::OutOfTime);
  EXPECT_EQ(numbers(d->pending()), range(25, 100));
  // Still the three requests of the first flush, so the second one sent nothing.
  EXPECT_EQ(service().requests().size(), 3u);
}

// Two threads flush one queue of 200 events, which is eight full batches. An event taken by both
// or by neither would break the comparison.
TEST_F(DispatcherTest, OverlappingFlushesSendEveryEventOnce) {
  auto d = dispatcher_for(config());
  enqueue_numbered(*d, 0, 200);
  std::thread other([&] { d->flush(); });
  d->flush();
  other.join();
  auto sent = numbers_sent(service().batches());
  // Batches from the two threads may arrive in either order, so only the set of numbers is
  // compared; sorting keeps duplicates visible.
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, range(0, 200));
}

TEST_F(DispatcherTest, TheQueueDropsItsOldestEventsBeyondTheCap) {
  test_support::ScopedLogCapture logs;
  Limits limits = patient_limits();
  // With a cap of 5, adding the sixth, seventh and eighth event each pushes out one old event,
  // which is why the log line says 1 and not 3.
  limits.max_queued_events = 5;
  auto d = dispatcher_for(config(limits));
  enqueue_numbered(*d, 0, 8);
  EXPECT_EQ(numbers(d->pending()), range(3, 8));
  EXPECT_TRUE(logs.has(Level::Debug, kTarget, "event queue full, oldest events dropped: 1"));
  // Returned events count as the oldest. Putting 1 and 2 before 3 to 7 makes seven, and the two
  // over the cap are dropped from the front, so the queue ends up unchanged and the log says 2.
  d->requeue_front({Value{{"n", 1}}, Value{{"n", 2}}});
  EXPECT_EQ(numbers(d->pending()), range(3, 8));
  EXPECT_TRUE(logs.has(Level::Debug, kTarget, "event queue full, oldest events dropped: 2"));
  // dequeue_many takes from the front and removes what it returns. Asking for more than is queued
  // gives what is left, here three events, and then an empty list.
  EXPECT_EQ(numbers(d->dequeue_many(2)), range(3, 5));
  EXPECT_EQ(numbers(d->dequeue_many(25)), range(5, 8));
  EXPECT_TRUE(d->dequeue_many(25).empty());
}

}  // namespace
}  // namespace postwren::beaconry
