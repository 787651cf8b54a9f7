// Usage analytics of `postwren --headless` end to end: a test build of the program
// whose analytics go to a loopback service, driven over the JSON-lines channel.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "analytics_peer.hpp"
#include "app/headless_channel.hpp"
#include "base/base64.hpp"
#include "raw_client.hpp"

namespace postwren {
namespace {

using Json = nlohmann::ordered_json;
using nlohmann::json;
using test_peers::AnalyticsPeer;
using test_peers::Answer;

// Launches the program against a loopback analytics peer, issues commands over its channel, makes
// it exit, and then inspects what the peer recorded. The exit comes before the inspection because
// events are queued, and the last of them, including the exit event itself, are delivered while
// the program ends. The fixture starts the peer on first use, so a test can script its answers
// before launching, and the peer lives as long as the test. The certificate authority is shared by
// the tests of one process.
constexpr const char* kKey = "A-QZ-0123456789";

class AnalyticsChannelTest : public test_support::HeadlessChannelTest {
 protected:
  // Created on the first call and reused afterwards. The directory is declared before the
  // authority so that it exists when the files are written and is removed last. A failure aborts,
  // because a function returning a reference cannot use the ASSERT macros.
  static const test_peers::TestCa& test_ca() {
    static test_support::TempDir dir;
    static const auto ca = test_peers::TestCa::create(dir.path());
    if (!ca) std::abort();
    return *ca;
  }

  // Starts the peer once per test, so answers scripted here and the address passed to launch()
  // belong to the same instance. A test that never calls this runs without a service.
  AnalyticsPeer& service() {
    if (!service_) {
      auto peer = AnalyticsPeer::start(service_dir_.path(), test_ca());
      if (!peer) std::abort();
      service_ = std::move(*peer);
    }
    return *service_;
  }

  // The test build, sending to `host` with `key`.
  std::unique_ptr<test_support::HeadlessProcess> launch(const std::string& host, const std::string& key = kKey,
                                                        std::vector<std::string> extra = {}) {
    write_settings();
    std::vector<std::string> args = {"--analytics-host",          host, "--analytics-key", key, "--analytics-ca",
                                     test_ca().ca_file().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    auto p = std::make_unique<test_support::HeadlessProcess>(env(), program_args(std::move(args)), kProgram);
    // EXPECT rather than ASSERT, since the function returns a value: on a failed start the caller
    // still gets the process, and the failure carries its error output.
    EXPECT_TRUE(p->read_until("backend-ready")) << p->stderr_text();
    return p;
  }

  // Ends the program by closing its input and returns how long it took to exit.
  static std::chrono::milliseconds close_and_time_exit(test_support::HeadlessProcess& p) {
    // A steady clock keeps adjustments of the system time out of the measurement. The span covers
    // everything the program does between losing its input and exiting, final flushes included.
    const auto start = std::chrono::steady_clock::now();
    p.close_input();
    EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }

  // Flattens the batches in the order the peer gives them, so tests can check the order of events
  // across batch borders. Call it after the program has exited, or events still queued will be
  // absent.
  std::vector<json> events() {
    std::vector<json> out;
    for (const auto& batch : service().batches()) {
      EXPECT_LE(batch.size(), 25u);
      for (const auto& e : batch) out.push_back(e);
    }
    return out;
  }

 private:
  test_support::TempDir service_dir_;
  std::unique_ptr<AnalyticsPeer> service_;
};

TEST_F(AnalyticsChannelTest, StartTrackedEventsAndExitReachTheServiceInOrder) {
  auto p = launch(service().base_url());
  EXPECT_EQ(call(*p, 1, "plugin:beaconry|track_event", {{"name", "opened_editor"}, {"props", {{"tab", "draft"}}}}),
            (Json{{"id", 1}, {"ok", nullptr}}));
  // The ids run from 100 to 129, clear of 1 and 2 used by the other calls. Thirty ticks push the
  // total past the 25 events a batch may hold, so the order has to survive a split.
  for (int i = 0; i < 30; ++i) call(*p, 100 + i, "plugin:beaconry|track_event", {{"name", "tick"}});
  EXPECT_EQ(call(*p, 2, "plugin:beaconry|track_event", {{"name", "x"}, {"props", "no"}}),
            (Json{{"id", 2}, {"err", "event props must be absent or a JSON object"}}));
  close_and_time_exit(*p);

  const auto sent = events();
  // One start, one opened_editor, 30 ticks and one exit make 33. The event with a string for props
  // is not among them: it was refused, not queued. The indexing below relies on this count.
  ASSERT_EQ(sent.size(), 33u);
  EXPECT_EQ(sent.front()["eventName"], "app_started");
  EXPECT_EQ(sent[1]["eventName"], "opened_editor");
  EXPECT_EQ(sent[1]["props"], (json{{"tab", "draft"}}));
  EXPECT_EQ(sent.back()["eventName"], "app_exited");
  for (const auto& e : sent) {
    // Five members here and the five names found below together mean that the event carries
    // exactly these fields.
    EXPECT_EQ(e.size(), 5u) << e.dump();
    for (const char* key : {"eventName", "props", "sessionId", "systemProps", "timestamp"})
      EXPECT_TRUE(e.contains(key));
    EXPECT_EQ(e["sessionId"], sent.front()["sessionId"]);
    // Nothing beyond the eight system properties describes the machine or the user.
    std::vector<std::string> keys;
    // The json type keeps object keys sorted, so this list is alphabetical whatever order the
    // program sent them in. A property added to or dropped from the events fails the comparison.
    for (const auto& [k, v] : e["systemProps"].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"appVersion", "engineName", "engineVersion", "isDebug", "locale",
                                              "osName", "osVersion", "sdkVersion"}));
  }
  EXPECT_EQ(sent.front()["systemProps"]["locale"], "de-DE");
  for (const auto& r : service().requests()) {
    EXPECT_EQ(r["path"], AnalyticsPeer::kEventsPath);
    EXPECT_EQ(test_peers::header_of(r, "App-Key"), kKey);
  }
}

// A stop signal ends the program as any exit does: the queue reaches the service.
TEST_F(AnalyticsChannelTest, AStopSignalSendsTheQueueAsAnyExit) {
  auto p = launch(service().base_url());
  EXPECT_EQ(call(*p, 1, "plugin:beaconry|track_event", {{"name", "typed"}}), (Json{{"id", 1}, {"ok", nullptr}}));
  // The signal goes out only after the reply to the event has come, so the event is already
  // accepted. Exit code 0 then shows that the program handled SIGTERM instead of being killed by
  // it.
  ASSERT_EQ(::kill(p->pid(), SIGTERM), 0);
  EXPECT_EQ(p->wait_exit(), 0) << p->stderr_text();
  std::vector<std::string> names;
  for (const auto& e : events()) names.push_back(e["eventName"]);
  EXPECT_EQ(names, (std::vector<std::string>{"app_started", "typed", "app_exited"}));
}

TEST_F(AnalyticsChannelTest, FeedbackWithImagesThroughTheChannel) {
  service().script(AnalyticsPeer::kFeedbackPath, {Answer{.status = 201, .body = R"({"id":12,"status":"queued"})"}});
  auto p = launch(service().base_url());
  // The lengths are given explicitly because the second part begins with a zero byte, where a
  // plain C string would end. The line breaks and dashes resemble multipart delimiters, so the
  // upload must carry them through as data.
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + std::string("\0\xFF\r\n-- bytes", 12);
  const Json payload = {
      {"type", "suggestion"},
      {"content", "more themes"},
      {"rating", 4},
      {"images", {{{"name", "a/b.png"}, {"contentType", "image/png"}, {"data", base::base64::encode(png)}}}}};
  EXPECT_EQ(call(*p, 1, "plugin:beaconry|submit_feedback", {{"payload", payload}}),
            (Json{{"id", 1}, {"ok", {{"id", 12}, {"status", "queued"}}}}));
  EXPECT_EQ(call(*p, 2, "plugin:beaconry|submit_feedback", {{"payload", {{"type", "bug"}, {"content", ""}}}}),
            (Json{{"id", 2}, {"err", "Content must be between 1 and 5000 characters"}}));
  close_and_time_exit(*p);
  const auto forms = service().requests_to(AnalyticsPeer::kFeedbackPath);
  // Two submissions were made, but the one with empty content was refused before any request went
  // out.
  ASSERT_EQ(forms.size(), 1u);
  const json& form = forms[0]["form"];
  ASSERT_EQ(form.size(), 5u);
  EXPECT_EQ(form[3]["name"], "context");
  // Only the last component of the submitted name "a/b.png" is sent as the file name.
  EXPECT_EQ(form[4]["filename"], "b.png");
  EXPECT_EQ(form[4]["data"], png);
}

TEST_F(AnalyticsChannelTest, WithAnEmptyKeyNothingIsSent) {
  auto p = launch(service().base_url(), "");
  // Props of 5 are not an object, yet the reply is a success: without a key the event is dropped
  // with no complaint about its props. Feedback, in contrast, reports that the client is disabled.
  EXPECT_EQ(call(*p, 1, "plugin:beaconry|track_event", {{"name", "e"}, {"props", 5}}),
            (Json{{"id", 1}, {"ok", nullptr}}));
  EXPECT_EQ(call(*p, 2, "plugin:beaconry|submit_feedback", {{"payload", {{"type", "bug"}, {"content", "x"}}}}),
            (Json{{"id", 2}, {"err", "Beaconry client is disabled"}}));
  close_and_time_exit(*p);
  EXPECT_TRUE(service().requests().empty());
}

// Exit flushes twice (within its limit, then without one), each stopping at the
// first batch without an answer, so quitting with the service down waits for no
// batch after the first.
TEST_F(AnalyticsChannelTest, ExitWithTheServiceDownOrHung) {
  auto refused = launch("https://127.0.0.1:" + std::to_string(test_peers::free_port()));
  // With the start and exit events, 60 ticks make 62, which need at least three batches of 25. An
  // exit that tried every batch would therefore show.
  for (int i = 0; i < 60; ++i) call(*refused, i, "plugin:beaconry|track_event", {{"name", "tick"}});
  const auto refused_exit = close_and_time_exit(*refused);

  service().script(AnalyticsPeer::kEventsPath, {}, Answer{.hang = true});
  // The flush limit of 300 ms is shorter than the request timeout of 1000 ms, so the limited flush
  // is cut off by its own limit and not by a request timing out.
  auto hung = launch(service().base_url(), kKey,
                     {"--analytics-exit-limit-ms", "300", "--analytics-request-timeout-ms", "1000"});
  for (int i = 0; i < 60; ++i) call(*hung, i, "plugin:beaconry|track_event", {{"name", "tick"}});
  const auto hung_exit = close_and_time_exit(*hung);
  // At most one request for the limited flush (it may run out of time connecting), one
  // for the unlimited one.
  EXPECT_GE(service().requests().size(), 1u);
  EXPECT_LE(service().requests().size(), 2u);
  // The exit times are recorded, not bounded, so a slow machine does not fail the test; the
  // request count above is the actual check.
  RecordProperty("exit_ms_service_refused", std::to_string(refused_exit.count()));
  RecordProperty("exit_ms_service_hung", std::to_string(hung_exit.count()));
}

}  // namespace
}  // namespace postwren
