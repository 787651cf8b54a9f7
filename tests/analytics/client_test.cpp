// The analytics client: tracked events, tracking sessions, the blocking and the
// periodic flush.
#include "analytics/client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <regex>

#include "analytics_fixture.hpp"
#include "base/json/text_writer.hpp"
#include "test_support/eventually.hpp"
#include "test_support/hang_guard.hpp"
#include "test_support/log_capture.hpp"

namespace postwren::beaconry {
namespace {

using base::log::Level;

// A wall clock that tests set by hand.
class ManualClock {
 public:
  explicit ManualClock(Timestamp start) : now_(start) {}
  // The returned function holds a pointer to this object, so a ManualClock has to outlive the
  // client that reads it. The tests declare the clock before the client, and locals are destroyed
  // in reverse order.
  Clock clock() {
    return [this] {
      std::lock_guard lock(mutex_);
      return now_;
    };
  }
  void set(Timestamp t) {
    std::lock_guard lock(mutex_);
    now_ = t;
  }

 private:
  // Guards now_, so a test can set the time while another thread reads it through clock().
  std::mutex mutex_;
  Timestamp now_;
};

constexpr Timestamp kStart{1'700'000'000, 0};

using ClientTest = AnalyticsTest;

// Keys come out sorted at both levels: the props go in as z before a, and y before b, yet are
// written a, b, y, z. The 123'456'000 nanoseconds appear as .123456, without trailing zeros.
TEST_F(ClientTest, AnEventIsStampedWithFiveKeysInOrder) {
  ManualClock clock(Timestamp{1'738'310'709, 123'456'000});
  auto c = client(config(), clock.clock());
  ASSERT_TRUE(c->track_event("opened", Value{{"z", 1}, {"a", {{"y", 2}, {"b", 3}}}}));
  ASSERT_TRUE(c->track_event("", std::nullopt));
  ASSERT_TRUE(c->track_event("empty", Value::object()));
  const auto events = c->dispatcher().pending();
  ASSERT_EQ(events.size(), 3u);
  const std::string system =
      R"({"appVersion":"1.2.3","engineName":"WebKit","engineVersion":"2.40.5","isDebug":false,"locale":"de-DE",)"
      R"("osName":"Debian GNU/Linux","osVersion":"12.0.0","sdkVersion":"postwren-plugin-beaconry@1.0.0"})";
  // The id carries a random part, so it is taken from the first event and spliced into the
  // expected text.
  const std::string id = events[0]["sessionId"].get<std::string>();
  EXPECT_EQ(base::json::write_compact_lossy(events[0]),
            R"({"eventName":"opened","props":{"a":{"b":3,"y":2},"z":1},"sessionId":")" + id + R"(","systemProps":)" +
                system + R"(,"timestamp":"2025-01-31T08:05:09.123456Z"})");
  // An empty name is accepted. Absent props are queued as null, while an empty object stays an
  // object, so the two remain distinguishable.
  EXPECT_EQ(events[1]["eventName"], "");
  EXPECT_TRUE(events[1]["props"].is_null());
  EXPECT_EQ(events[2]["props"], Value::object());
  for (const auto& e : events) EXPECT_EQ(e["sessionId"], id);
  // Seconds at the start times 10^8 plus a number below 10^8, as a string.
  ASSERT_TRUE(std::regex_match(id, std::regex("1738310709[0-9]{8}")));
}

TEST_F(ClientTest, TimeStampsWriteOnlyTheSignificantFraction) {
  struct Case {
    std::uint32_t nanos;
    std::string text;
  };
  const Case cases[] = {
      {0, "2025-01-31T08:05:09Z"}, {500'000'000, "2025-01-31T08:05:09.5Z"}, {1, "2025-01-31T08:05:09.000000001Z"}};
  for (const auto& c : cases) {
    // A new clock and client for each case, so that the event at index 0 is the one this case
    // tracked.
    ManualClock clock(Timestamp{1'738'310'709, c.nanos});
    auto cl = client(config(), clock.clock());
    ASSERT_TRUE(cl->track_event("e", std::nullopt));
    EXPECT_EQ(cl->dispatcher().pending().at(0)["timestamp"], c.text);
  }
  // A clock before 1970 counts as the epoch.
  ManualClock before(Timestamp{-5, 0});
  auto cl = client(config(), before.clock());
  ASSERT_TRUE(cl->track_event("e", std::nullopt));
  const auto event = cl->dispatcher().pending().at(0);
  EXPECT_EQ(event["timestamp"], "1970-01-01T00:00:00Z");
  // With the start counted as 0 seconds, the id is 0 times 10^8 plus the random part, hence below
  // 10^8. Comparing it as a number leaves open whether the text has leading zeros.
  EXPECT_LT(std::stoull(event["sessionId"].get<std::string>()), 100'000'000u);
}

TEST_F(ClientTest, RefusedPropsQueueNothingAndLeaveTheSessionAlone) {
  ManualClock clock(kStart);
  auto c = client(config(), clock.clock());
  // Moves time on after the client was created at kStart. If a refused event touched the session,
  // its last activity would become kStart plus 100 seconds and the check below would notice.
  clock.set(Timestamp{kStart.seconds + 100, 0});
  // An explicit JSON null is refused like the other values that are not objects; only std::nullopt
  // counts as absent.
  for (const Value& props : {Value("text"), Value(3), Value(true), Value::array({1}), Value(nullptr)}) {
    auto tracked = c->track_event("e", props);
    ASSERT_FALSE(tracked) << props.dump();
    EXPECT_EQ(tracked.error(), "event props must be absent or a JSON object");
  }
  EXPECT_EQ(c->track_event(std::string(257, 'n'), std::nullopt).error(), "event name is longer than 256 bytes");
  // The limit applies to the serialized object, not to the string alone: {"big":""} adds 10 bytes
  // to the 16384, which makes 16394.
  EXPECT_EQ(c->track_event("e", Value{{"big", std::string(16 * 1024, 'x')}}).error(),
            "event props are longer than 16384 bytes as JSON");
  EXPECT_TRUE(c->dispatcher().is_empty());
  EXPECT_EQ(c->session().last_activity, kStart);
  // The accepted side of both limits: a name of exactly 256 bytes, and props of 16364 bytes plus
  // 11 for {"fits":""}, which is 16375.
  EXPECT_TRUE(c->track_event(std::string(256, 'n'), Value{{"fits", std::string(16 * 1024 - 20, 'x')}}));
}

TEST_F(ClientTest, DisabledTrackingAcceptsEverythingAndQueuesNothing) {
  test_support::ScopedLogCapture logs;
  auto c = client(Config::disabled());
  EXPECT_FALSE(c->enabled());
  // With tracking off, success comes back even for props and names that an enabled client refuses.
  EXPECT_TRUE(c->track_event("e", Value("not an object")));
  EXPECT_TRUE(c->track_event(std::string(1000, 'n'), std::nullopt));
  EXPECT_TRUE(c->dispatcher().is_empty());
  // Even a limit of zero is not reached by a flush that finds nothing to send.
  c->flush_blocking_with_timeout(std::chrono::nanoseconds(0));
  EXPECT_TRUE(logs.has(Level::Trace, "beaconry::dispatcher", "nothing to send"));
  for (const auto& r : logs.sink().records()) EXPECT_FALSE(r.message.starts_with("analytics flush timed out"));
}

// An enabled configuration whose HTTP client cannot be made (its certificate
// authority is unreadable) still gives a client, with tracking off and a warning.
TEST_F(ClientTest, AConfigurationWithoutAnHttpClientGivesADisabledClient) {
  test_support::ScopedLogCapture logs;
  Config unusable = config();
  unusable.extra_ca_file = test_ca().ca_file().parent_path() / "missing.pem";
  auto c = client(unusable);
  // The helper returns a null pointer when creation fails, so this stops the test before the
  // pointer is used.
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->enabled());
  EXPECT_TRUE(c->track_event("e", std::nullopt));
  EXPECT_TRUE(c->dispatcher().is_empty());
  EXPECT_TRUE(logs.has(Level::Warn, "beaconry::client",
                       "could not build the analytics http client: cannot read CA file " +
                           unusable.extra_ca_file->string() + ". Tracking will be disabled."));
}

TEST_F(ClientTest, ASessionEndsAfterMoreThanFourHoursWithoutAnEvent) {
  ManualClock clock(kStart);
  auto c = client(config(), clock.clock());
  const std::string first = c->session().id;
  auto track_at = [&](Timestamp t) {
    clock.set(t);
    EXPECT_TRUE(c->track_event("e", std::nullopt));
    return c->dispatcher().pending().back()["sessionId"].get<std::string>();
  };
  // Exactly 14'400 seconds of quiet still belong to the session; it takes more than that to end
  // it.
  EXPECT_EQ(track_at(Timestamp{kStart.seconds + 14'400, 0}), first);
  // Eight hours after the start but only four after the previous event: the limit runs from the
  // last activity, not from the session's beginning.
  EXPECT_EQ(track_at(Timestamp{kStart.seconds + 28'800, 0}), first);
  // The gap since the last event is 14'400 seconds and one nanosecond, the smallest step over the
  // limit.
  const std::string second = track_at(Timestamp{kStart.seconds + 43'200, 1});
  EXPECT_NE(second, first);
  EXPECT_TRUE(second.starts_with(std::to_string(kStart.seconds + 43'200)));
  // A clock set back keeps the session and moves its last activity back.
  EXPECT_EQ(track_at(Timestamp{kStart.seconds, 0}), second);
  EXPECT_EQ(c->session().last_activity, kStart);
}

TEST_F(ClientTest, TimedFlushGivesUpAtItsLimitAndKeepsTheEvents) {
  test_support::ScopedLogCapture logs;
  service().script(AnalyticsPeer::kEventsPath, {}, Answer{.hang = true});
  auto c = client(config());
  for (int n = 0; n < 30; ++n) ASSERT_TRUE(c->track_event("e" + std::to_string(n), std::nullopt));
  const auto before = c->dispatcher().pending();
  test_support::without_hanging([&] { c->flush_blocking_with_timeout(250ms); }, "the timed flush");
  // Given up at its own limit: the request's (kNever) would have ended the flush as
  // finished, which logs no time-out.
  EXPECT_TRUE(logs.has(Level::Debug, "beaconry::client", "analytics flush timed out after 250ms"));
  // The batch that was being sent when the flush gave up is still pending, in its old place, so
  // nothing is lost or reordered.
  EXPECT_EQ(c->dispatcher().pending(), before);

  // Within its limit a flush is like one without; a limit too large for a moment is none.
  service().script(AnalyticsPeer::kEventsPath, {});
  c->flush_blocking_with_timeout(std::chrono::nanoseconds::max());
  EXPECT_TRUE(c->dispatcher().is_empty());
  const auto batches = service().batches();
  // The hung attempt may have been recorded as well, so the count is only a minimum and the checks
  // look at the last two batches: 30 events go out as 25 and then 5.
  ASSERT_GE(batches.size(), 2u);
  EXPECT_EQ(batches[batches.size() - 2].size(), 25u);
  EXPECT_EQ(batches.back().size(), 5u);
  std::size_t timeouts = 0;
  for (const auto& r : logs.sink().records()) timeouts += r.message.starts_with("analytics flush timed out");
  // The one time-out is from the first flush; the unlimited one must add none.
  EXPECT_EQ(timeouts, 1u);
}

TEST_F(ClientTest, PollingSendsTheQueueEveryInterval) {
  auto c = client(config());
  ASSERT_TRUE(c->track_event("first", std::nullopt));
  c->start_polling(50ms);
  ASSERT_TRUE(test_support::eventually([&] { return service().batches().size() == 1; }));
  // Tracked only after the first batch has arrived, so it must travel in a batch of its own, sent
  // by a later round of the polling.
  ASSERT_TRUE(c->track_event("second", std::nullopt));
  ASSERT_TRUE(test_support::eventually([&] { return service().batches().size() == 2; }));
  EXPECT_EQ(service().batches()[1][0]["eventName"], "second");
}

// The batch in flight ends at its request limit; a polling that went on after it would
// hold the destruction for good.
TEST_F(ClientTest, DestroyingTheClientStopsPollingBetweenBatches) {
  Limits limits = patient_limits();
  limits.request_timeout = 300ms;
  service().script(AnalyticsPeer::kEventsPath, {}, Answer{.hang = true});
  auto c = client(config(limits));
  c->start_polling(10ms);
  ASSERT_TRUE(c->track_event("e", std::nullopt));
  // Waits until a request has reached the service, so that the destruction below really meets a
  // batch in flight.
  ASSERT_TRUE(test_support::eventually([&] { return !service().requests().empty(); }));
  test_support::without_hanging([&] { c.reset(); }, "the client's destruction");
}

TEST(AnalyticsDuration, WrittenInTheLargestUnitThatFits) {
  struct Case {
    std::chrono::nanoseconds d;
    std::string text;
  };
  // The unit is the largest one the duration reaches: 999ns stays in nanoseconds, while 1500ns
  // becomes 1.5µs. The fraction keeps as many digits as it needs, up to nine for a single
  // nanosecond over a second, and zero is written in nanoseconds.
  const Case cases[] = {
      {3s, "3s"},     {1500ms, "1.5s"},  {250ms, "250ms"}, {std::chrono::nanoseconds(1'000'000'001), "1.000000001s"},
      {12us, "12µs"}, {1500ns, "1.5µs"}, {0ns, "0ns"},     {999ns, "999ns"}};
  for (const auto& c : cases) EXPECT_EQ(duration_text(c.d), c.text);
}

}  // namespace
}  // namespace postwren::beaconry
