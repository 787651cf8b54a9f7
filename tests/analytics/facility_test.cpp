// The facility in a running headless application: its set-up, its commands as the
// front end calls them, the operations on the application handle, and its exit flush.
#include "analytics/facility.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "analytics/client.hpp"
#include "analytics/commands.hpp"
#include "analytics_fixture.hpp"
#include "platform/shell/builder.hpp"
#include "test_support/headless_app.hpp"
#include "test_support/recording_backend.hpp"

namespace postwren::beaconry {
namespace {

namespace shell = platform::shell;
using nlohmann::json;

// The answer to one command: whether it succeeded, and its reply text parsed as JSON, which is a
// string for errors.
struct Reply {
  bool ok;
  json value;
};

// The application loop runs on a thread of its own while the test body runs on the gtest thread.
// Commands and window changes are therefore posted to the loop, and the test waits for their
// results.
class FacilityTest : public AnalyticsTest {
 protected:
  void start(Builder builder) {
    auto backend = std::make_unique<test_support::RecordingBackend>();
    // A plain pointer taken before ownership moves into the application. It may be used only while
    // the loop runs, because the application is owned by the loop thread's closure and goes away
    // with it.
    backend_ = backend.get();
    auto built = shell::Builder().facility(builder.build()).build(test_support::test_context(), std::move(backend));
    // A failed assertion leaves only start(), with no loop thread running; exit_app() then finds
    // nothing to join.
    ASSERT_TRUE(built) << built.error().message();
    // The handle has to be taken before the next statement moves the application into the thread.
    app_ = built->handle();
    std::promise<void> ready;
    // Taken while the promise is still here, since the closure below moves it away.
    auto ready_future = ready.get_future();
    // The closure owns both the application and the promise, so the promise outlives each run
    // event. It is mutable because running the one and setting the other changes them.
    loop_ = std::thread([this, app = std::move(*built), ready = std::move(ready)]() mutable {
      app.run([&](shell::AppHandle&, const shell::RunEvent& e) {
        if (e.kind == shell::RunEventKind::Ready) ready.set_value();
      });
    });
    // Tests go on only after the Ready event, so the handle is not used before the loop has
    // started.
    ready_future.wait();
  }
  void start() { start(Builder(kTestKey).with_options(options())); }

  Options options(Limits limits = patient_limits()) {
    return Options{.host = service().base_url(), .limits = limits, .extra_ca_file = test_ca().ca_file()};
  }

  // Ends the application the way the shell does: its exit run events, then the loop.
  void exit_app() {
    // Lets a test end the application itself and TearDown() call this again without harm.
    if (!loop_.joinable()) return;
    app_.exit(0);
    // Once the loop has been joined, everything sent during the exit can be read from the service.
    loop_.join();
  }
  // Needed after every test that started the loop: destroying a std::thread that is still joinable
  // ends the process.
  void TearDown() override { exit_app(); }

  // Calls a command as the window "main" would and waits for its answer.
  Reply call_with(std::string command, shell::Payload payload) {
    // A promise can only be moved. The shared pointer leaves the callback copyable and keeps the
    // promise alive for as long as the callback is.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    shell::Invocation inv{std::move(command), std::move(payload), nullptr,
                          std::make_shared<shell::ReplySlot>([promise](bool ok, std::string text) {
                            promise->set_value({ok, json::parse(text)});
                          })};
    app_.run_on_main_thread([app = app_, inv = std::move(inv)]() mutable { app.dispatch(std::move(inv)); });
    // Blocks until the loop has answered, so this must not be called from the main thread, which
    // would then wait for itself.
    return future.get();
  }
  Reply call(std::string command, const json& args = json::object()) {
    return call_with(std::move(command), shell::Value(args));
  }

  // Runs `work` on the main thread and waits for it.
  template <class F>
  auto on_main(F work) {
    // The packaged task hands the closure's result, or an exception it throws, back to the waiting
    // test thread.
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    app_.run_on_main_thread([&task] { task(); });
    return result.get();
  }

  // Looks the client up anew on each call, so the result shows what the application manages at
  // that moment.
  std::shared_ptr<BeaconryClient> client() { return app_.try_state<BeaconryClient>(); }

  shell::AppHandle app_;
  test_support::RecordingBackend* backend_ = nullptr;
  std::thread loop_;
};

TEST_F(FacilityTest, SetupManagesAnEnabledClientThatTheExitFlushEmpties) {
  start();
  ASSERT_TRUE(client());
  EXPECT_TRUE(client()->enabled());
  EXPECT_TRUE(track_event(app_, "app_started"));
  EXPECT_TRUE(track_event(app_, "tray_menu_clicked", shell::Value{{"item", "tray/quit"}}));
  // No flush is asked for before this: both events are still queued and have to leave during the
  // exit, together in one batch.
  exit_app();
  const auto batches = service().batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0][0]["eventName"], "app_started");
  EXPECT_EQ(batches[0][1]["props"], (json{{"item", "tray/quit"}}));
  EXPECT_EQ(batches[0][0]["systemProps"]["appVersion"], "1.0.0");
}

TEST_F(FacilityTest, FlushEventsBlockingSendsTheQueueAtOnce) {
  start();
  EXPECT_TRUE(track_event(app_, "e"));
  // The array is refused before anything is queued.
  EXPECT_EQ(track_event(app_, "e", shell::Value::array()).error(), "event props must be absent or a JSON object");
  // Returns only after the upload, as the next line reads the service without waiting.
  flush_events_blocking(app_);
  EXPECT_EQ(service().batches().size(), 1u);
  EXPECT_TRUE(client()->dispatcher().is_empty());
}

TEST_F(FacilityTest, OptionsGivenTwiceKeepOnlyTheSecond) {
  Builder builder(kTestKey);
  // The second call replaces the options as a whole. Were they merged field by field, the host of
  // the first would survive and the client would be enabled.
  builder.with_options(options()).with_options(Options{});
  start(builder);
  // The second options have no host, which a self-hosted key needs.
  EXPECT_FALSE(client()->enabled());
}

TEST_F(FacilityTest, TrackEventCommandReadsItsArguments) {
  start();
  struct Case {
    json args;
    Reply reply;
  };
  // An empty name is accepted, and null props count as absent. A missing name and a null name fail
  // with different texts. Props of the wrong kind are refused later than the arguments are read,
  // so that error has no "invalid args" prefix.
  const Case cases[] = {
      {json{{"name", "clicked"}, {"props", {{"x", 1}}}}, {true, nullptr}},
      {json{{"name", ""}}, {true, nullptr}},
      {json{{"name", "no props"}, {"props", nullptr}}, {true, nullptr}},
      {json::object(),
       {false, "invalid args `name` for command `track_event`: command track_event missing required key name"}},
      {json{{"name", 5}},
       {false, "invalid args `name` for command `track_event`: invalid type: integer `5`, expected a string"}},
      {json{{"name", nullptr}},
       {false, "invalid args `name` for command `track_event`: invalid type: null, expected a string"}},
      {json{{"name", "e"}, {"props", {1, 2}}}, {false, "event props must be absent or a JSON object"}},
  };
  for (const auto& c : cases) {
    const Reply reply = call("plugin:beaconry|track_event", c.args);
    EXPECT_EQ(reply.ok, c.reply.ok) << c.args.dump();
    EXPECT_EQ(reply.value, c.reply.value) << c.args.dump();
  }
  // Of the seven calls only the first three succeed, and just those are queued, in call order.
  const auto queued = client()->dispatcher().pending();
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued[0]["props"], (json{{"x", 1}}));
  EXPECT_TRUE(queued[2]["props"].is_null());

  const Reply bytes = call_with("plugin:beaconry|track_event", shell::Bytes{"raw"});
  EXPECT_EQ(bytes.value,
            "invalid args `name` for command `track_event`: command track_event expected a value for key name but the "
            "IPC call used a bytes payload");
  // Command names are compared as they stand, so a capital letter or a trailing space makes an
  // unknown command. The error repeats the name, hence the two spaces before "not found" in the
  // second text.
  EXPECT_EQ(call("plugin:beaconry|Track_event", json{{"name", "e"}}).value,
            "Command plugin:beaconry|Track_event not found");
  EXPECT_EQ(call("plugin:beaconry|track_event ", json{{"name", "e"}}).value,
            "Command plugin:beaconry|track_event  not found");
}

TEST_F(FacilityTest, OpenFeedbackWindowCreatesOrFocusesTheWindow) {
  start();
  // Uses the map form of a variant, {"dark": null}, and leaves out the locale, which becomes
  // English.
  EXPECT_TRUE(call("plugin:beaconry|open_feedback_window", json{{"options", {{"theme", {{"dark", nullptr}}}}}}).ok);
  auto window = app_.get_window("feedback-window");
  ASSERT_TRUE(window);
  const auto& config = window->config();
  EXPECT_EQ(config.url, "beaconry-feedback://localhost/?locale=en&theme=dark");
  EXPECT_EQ(config.title, "Send Feedback");
  EXPECT_EQ(config.width, 520);
  EXPECT_EQ(config.height, 640);
  EXPECT_FALSE(config.resizable);
  EXPECT_FALSE(config.maximizable);
  EXPECT_TRUE(config.center);

  // Open: only focused, whatever the options.
  on_main([&] { return window->set_focus(); });
  // Gives the options as an array, locale first and theme second. They are valid but have no
  // effect while the window is open, as the unchanged URL shows.
  EXPECT_TRUE(call("plugin:beaconry|open_feedback_window", json{{"options", {"zh", "light"}}}).ok);
  EXPECT_EQ(app_.get_window("feedback-window")->config().url, "beaconry-feedback://localhost/?locale=en&theme=dark");
  // The feedback window and the one that was there before it: no second feedback window was made.
  EXPECT_EQ(app_.windows().size(), 2u);

  // Closed: the next call opens a fresh one with its own options.
  on_main([&] {
    // Window changes run on the main thread, so the close is posted there and has finished before
    // the next open.
    window->close();
    return 0;
  });
  // A locale alone is enough to call this; the theme is left to its default, light.
  EXPECT_TRUE(on_main([&] { return open_feedback_window(app_, FeedbackWindowLocale::Zh); }));
  EXPECT_EQ(app_.get_window("feedback-window")->config().title, "发送反馈");
  EXPECT_EQ(app_.get_window("feedback-window")->config().url, "beaconry-feedback://localhost/?locale=zh&theme=light");
}

TEST_F(FacilityTest, OpensThatOverlapFromManyThreadsMakeOneWindow) {
  start();
  // Several callers can find no window at the same time, so looking for one and creating it must
  // act as a single step across threads.
  constexpr int kCallers = 8;
  std::vector<std::expected<void, std::string>> results(kCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      // The callers ask for different languages and any of them may come first, so the test does
      // not check which URL the window got.
      const auto locale = i % 2 ? FeedbackWindowLocale::Zh : FeedbackWindowLocale::En;
      // Each thread writes its own element, and the vector has its full size before the first
      // thread starts, so no lock is needed.
      results[i] = open_feedback_window(app_, FeedbackWindowOptions{locale, FeedbackWindowTheme::Dark});
    });
  }
  for (auto& caller : callers) caller.join();
  // Callers that come too late to create the window must succeed as well, not report that it
  // exists.
  for (const auto& result : results) EXPECT_TRUE(result) << result.error();
  EXPECT_EQ(app_.windows().size(), 2u);
  EXPECT_TRUE(app_.get_window("feedback-window"));
}

TEST_F(FacilityTest, TheFeedbackSchemeServesThePageAsTheProgramsOwn) {
  start();
  // Asks through the backend, so the page comes from the handler registered for the scheme and not
  // from a direct call.
  const auto page = backend_->request_page("beaconry-feedback://localhost/?locale=zh&theme=dark");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, build_feedback_html({FeedbackWindowLocale::Zh, FeedbackWindowTheme::Dark}).value());
  EXPECT_EQ(app_.page_origin("beaconry-feedback://localhost/?locale=en").kind, shell::Origin::Kind::Local);
  // One additional letter makes the page remote: the scheme has to match as a whole, not just by
  // its beginning.
  EXPECT_EQ(app_.page_origin("beaconry-feedbacks://localhost/").kind, shell::Origin::Kind::Remote);
}

TEST_F(FacilityTest, FeedbackWindowOptionsInEveryForm) {
  start();
  struct Case {
    json args;
    std::string url;  // empty: the call fails with `error`
    std::string error;
  };
  const std::string prefix = "invalid args `options` for command `open_feedback_window`: ";
  // Options may be absent, null, a map or an array. An array needs exactly two elements, though
  // both may be null, so lengths 0, 1 and 3 fail. Unknown map keys such as "other" are ignored. A
  // variant is a string matched with its case, or a map with one key and a null value.
  const Case cases[] = {
      {json::object(), "locale=en&theme=light"},
      {json{{"options", nullptr}}, "locale=en&theme=light"},
      {json{{"options", json::object()}}, "locale=en&theme=light"},
      {json{{"options", {nullptr, nullptr}}}, "locale=en&theme=light"},
      {json{{"options", {{"locale", "zh"}}}}, "locale=zh&theme=light"},
      {json{{"options", {{"locale", {{"zh", nullptr}}}, {"other", 1}}}}, "locale=zh&theme=light"},
      {json{{"options", {"zh", "dark"}}}, "locale=zh&theme=dark"},
      {json{{"options", {"zh"}}}, "",
       prefix + "invalid length 1, expected struct FeedbackWindowOptions with 2 elements"},
      {json{{"options", json::array()}}, "",
       prefix + "invalid length 0, expected struct FeedbackWindowOptions with 2 elements"},
      {json{{"options", {"zh", "dark", nullptr}}}, "", prefix + "invalid length 3, expected fewer elements in array"},
      {json{{"options", "dark"}}, "", prefix + "invalid type: string \"dark\", expected struct FeedbackWindowOptions"},
      {json{{"options", {{"locale", "ZH"}}}}, "", prefix + "unknown variant `ZH`, expected one of `en`, `zh`"},
      {json{{"options", {{"theme", 5}}}}, "", prefix + "invalid type: integer `5`, expected string or map"},
      {json{{"options", {{"theme", json::object()}}}}, "",
       prefix + "invalid value: map, expected map with a single key"},
      {json{{"options", {{"theme", {{"dark", nullptr}, {"light", nullptr}}}}}}, "",
       prefix + "invalid value: map, expected map with a single key"},
      {json{{"options", {{"theme", {{"dark", 1}}}}}}, "", prefix + "invalid type: integer `1`, expected unit variant"},
  };
  for (const auto& c : cases) {
    const Reply reply = call("plugin:beaconry|open_feedback_window", c.args);
    auto window = app_.get_window("feedback-window");
    if (c.url.empty()) {
      EXPECT_FALSE(reply.ok) << c.args.dump();
      EXPECT_EQ(reply.value, c.error) << c.args.dump();
      // A refused call must not leave a window behind. This also relies on each successful row
      // having closed its own.
      EXPECT_FALSE(window) << c.args.dump();
      continue;
    }
    EXPECT_TRUE(reply.ok) << c.args.dump() << reply.value;
    ASSERT_TRUE(window) << c.args.dump();
    EXPECT_EQ(window->config().url, "beaconry-feedback://localhost/?" + c.url) << c.args.dump();
    // Without this close the next row would only focus the old window, and its URL would still be
    // that of the earlier row.
    on_main([&] {
      window->close();
      return 0;
    });
  }
}

TEST_F(FacilityTest, WindowFailuresAreReportedWithTheShellsText) {
  start();
  // A failure to create is wrapped in the facility's own words, "failed to build feedback window",
  // before the shell's text.
  backend_->fail_window_creation(true);
  EXPECT_EQ(call("plugin:beaconry|open_feedback_window").value,
            "failed to build feedback window: window creation failed: feedback-window");
  backend_->fail_window_creation(false);
  ASSERT_TRUE(call("plugin:beaconry|open_feedback_window").ok);
  // The window is open now, so the next call only focuses it. That failure comes back as the
  // shell's bare text, without the prefix.
  backend_->fail_window_changes(true);
  EXPECT_EQ(call("plugin:beaconry|open_feedback_window").value, "window change failed: feedback-window");
}

TEST_F(FacilityTest, SubmitFeedbackCommandUploadsAndAnswersWithTheReply) {
  service().script(AnalyticsPeer::kFeedbackPath, {}, Answer{.status = 201, .body = R"({"status":"ok","id":3,"x":1})"});
  start();
  const Reply ok = call("plugin:beaconry|submit_feedback", json{{"payload", {{"type", "bug"}, {"content", "text"}}}});
  EXPECT_TRUE(ok.ok);
  // The field "x" from the service is gone: the reply keeps only the known fields. They print in
  // key order because nlohmann::json sorts its keys, not in the order the service sent.
  EXPECT_EQ(ok.value.dump(), R"({"id":3,"status":"ok"})");
  struct Case {
    json args;
    std::string error;
  };
  const std::string prefix = "invalid args `payload` for command `submit_feedback`: ";
  // The first three rows fail while the payload is read and carry the prefix. The type "idea" is a
  // readable string and fails the check of allowed values, so its text stands alone.
  const Case cases[] = {
      {json::object(), prefix + "command submit_feedback missing required key payload"},
      {json{{"payload", nullptr}}, prefix + "invalid type: null, expected struct FeedbackPayload"},
      {json{{"payload", {{"content", "x"}}}}, prefix + "missing field `type`"},
      {json{{"payload", {{"type", "idea"}, {"content", "x"}}}},
       "Invalid feedback type 'idea'. Allowed values: bug, suggestion, complaint, other"},
  };
  for (const auto& c : cases) {
    const Reply reply = call("plugin:beaconry|submit_feedback", c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, c.error);
  }
  // Only the first call reached the service; the four refused ones were stopped before any upload.
  EXPECT_EQ(service().requests_to(AnalyticsPeer::kFeedbackPath).size(), 1u);
}

// The commands have no client when the facility's set-up has not run.
TEST(FacilityCommands, WithoutAClientOnlyTheWindowWorks) {
  test_support::HeadlessApp app;
  // Calls the handler directly on the test thread, with the bare command name and without the
  // "plugin:beaconry|" part that goes through the application.
  auto run = [&](std::string command, json args) {
    std::promise<Reply> answered;
    auto future = answered.get_future();
    // The callback refers to the promise on this stack frame, which lasts because the lambda
    // returns only after the answer has been read.
    shell::Invocation call{command, shell::Value(args), nullptr,
                           std::make_shared<shell::ReplySlot>([&](bool ok, std::string text) {
                             answered.set_value({ok, json::parse(text)});
                           })};
    // The result says that the command name is known, not that the command worked; failures arrive
    // through the reply slot.
    EXPECT_TRUE(handle_command(app.handle(), nullptr, command, call));
    return future.get();
  };
  // The arguments are valid, so the missing client is the only reason left for the error.
  EXPECT_EQ(run("track_event", json{{"name", "e"}}).value,
            "state not managed for field `client` on command `track_event`. You must call `.manage()` before using "
            "this command");
  EXPECT_EQ(run("submit_feedback", json{{"payload", {{"type", "bug"}, {"content", "x"}}}}).value,
            "state not managed for field `client` on command `submit_feedback`. You must call `.manage()` before "
            "using this command");
  EXPECT_TRUE(run("open_feedback_window", json::object()).ok);
  EXPECT_TRUE(app.handle().get_window("feedback-window"));
}

}  // namespace
}  // namespace postwren::beaconry
