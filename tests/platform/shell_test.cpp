#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>

#include "platform/shell/about.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/builder.hpp"
#include "platform/shell/facilities.hpp"
#include "platform/shell/headless/headless_backend.hpp"
#include "test_support/eventually.hpp"
#include "test_support/headless_app.hpp"
#include "test_support/recording_backend.hpp"

namespace postwren::platform::shell {
namespace {

// A facility that records what the shell does with it.
class Recorder : public Facility {
 public:
  Recorder(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  std::string_view name() const override { return name_; }
  std::expected<void, ShellError> setup(AppHandle&) override {
    log_.push_back("setup " + name_);
    return {};
  }
  bool handle(AppHandle&, std::string_view command, Invocation& call) override {
    if (command == "fail") throw std::runtime_error("fault in " + name_);
    if (command != "ping") return false;
    call.reply->resolve("\"pong from " + name_ + "\"");
    return true;
  }
  void on_run_event(AppHandle&, const RunEvent& e) override {
    log_.push_back(name_ + " event " + std::to_string(static_cast<int>(e.kind)));
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

struct Reply {
  bool ok;
  std::string json;
};

// How a call enters the shell.
using Route = std::function<void(const AppHandle&, Invocation)>;
const Route kDispatch = [](const AppHandle& app, Invocation inv) { app.dispatch(std::move(inv)); };

// Routes a call as the window `caller` would and waits for its reply.
Reply call(AppHandle& app, std::string command, Payload payload = Value::object(), Route route = kDispatch,
           std::string_view caller = "main") {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  Invocation inv{std::move(command), std::move(payload), app.get_window(caller),
                 std::make_shared<ReplySlot>([promise](bool ok, std::string json) {
                   promise->set_value({ok, json});
                 })};
  app.run_on_main_thread([app, route, inv = std::move(inv)]() mutable { route(app, std::move(inv)); });
  return future.get();
}

Route from_page(std::string url) {
  return [url](const AppHandle& app, Invocation inv) { app.invoke_from_page(std::move(inv), url); };
}
Route from_operator(std::string url) {
  return [url](const AppHandle& app, Invocation inv) { app.invoke_from_operator(std::move(inv), url); };
}

class ShellTest : public ::testing::Test {
 protected:
  // Builds the app, runs it on a thread of its own (its main thread) and waits for Ready.
  void start(CommandHandler handler = {}, SetupHook setup = {}, Context context = test_support::test_context(),
             std::shared_ptr<Facility> extra = nullptr) {
    auto backend = std::make_unique<test_support::RecordingBackend>();
    backend_ = backend.get();
    Builder b;
    b.close_answer_bound(close_answer_bound_).unattended_answer_bound(unattended_answer_bound_);
    b.facility(std::make_shared<Recorder>("first", log_)).facility(std::make_shared<Recorder>("second", log_));
    if (extra) b.facility(extra);
    if (handler) b.invoke_handler(handler);
    if (setup) b.setup(setup);
    auto built = b.build(std::move(context), std::move(backend));
    ASSERT_TRUE(built);
    app_ = built->handle();
    std::promise<void> ready;
    auto ready_future = ready.get_future();
    loop_ = std::thread([this, app = std::move(*built), ready = std::move(ready)]() mutable {
      exit_code_ = app.run([&](AppHandle&, const RunEvent& e) {
        log_.push_back("app event " + std::to_string(static_cast<int>(e.kind)));
        if (e.kind == RunEventKind::Ready) ready.set_value();
      });
    });
    ready_future.wait();
  }
  void TearDown() override {
    if (loop_.joinable()) {
      // Nothing left to ask, so that the exit goes ahead.
      for (const auto& w : app_.windows()) app_.guard_close(w->label(), false);
      app_.exit(0);
      loop_.join();
    }
  }

  // Waits for two turns of the main loop: whatever was queued before, and what that
  // queued in turn, has run by then.
  void settle() {
    std::promise<void> done;
    app_.backend().post([&] { app_.backend().post([&] { done.set_value(); }); });
    done.get_future().wait();
  }

  // The close requests the windows received: (window, requestId, reason).
  std::vector<std::tuple<std::string, std::uint64_t, std::string>> close_requests() const {
    std::vector<std::tuple<std::string, std::uint64_t, std::string>> found;
    for (const auto& e : backend_->delivered_events()) {
      if (e.event != "window:close-requested") continue;
      const auto payload = Value::parse(e.payload_json);
      found.emplace_back(e.window, payload["requestId"].get<std::uint64_t>(), payload["reason"].get<std::string>());
    }
    return found;
  }

  std::chrono::milliseconds close_answer_bound_ = std::chrono::hours(1);
  std::chrono::milliseconds unattended_answer_bound_ = std::chrono::hours(1);
  std::vector<std::string> log_;
  test_support::RecordingBackend* backend_ = nullptr;
  AppHandle app_;
  std::thread loop_;
  int exit_code_ = -1;
};

TEST_F(ShellTest, FacilitiesAreSetUpInOrderAndSeeRunEventsFirst) {
  start();
  EXPECT_EQ(log_, (std::vector<std::string>{"setup first", "setup second", "first event 0", "second event 0",
                                            "app event 0"}));
}

TEST_F(ShellTest, DeclaredWindowsExistBeforeTheSetupHook) {
  bool had_window = false;
  start({}, [&](AppHandle& app) -> std::expected<void, std::string> {
    had_window = app.get_window("main") != nullptr;
    return {};
  });
  EXPECT_TRUE(had_window);
  EXPECT_EQ(app_.windows().size(), 1u);
  EXPECT_EQ(app_.get_window("nope"), nullptr);
}

TEST_F(ShellTest, ManagedStateHoldsOneValuePerType) {
  start();
  EXPECT_EQ(app_.try_state<int>(), nullptr);
  EXPECT_TRUE(app_.manage(std::make_shared<int>(5)));
  EXPECT_FALSE(app_.manage(std::make_shared<int>(6)));
  EXPECT_EQ(*app_.try_state<int>(), 5);
  EXPECT_EQ(app_.try_state<std::string>(), nullptr);
}

TEST_F(ShellTest, UnknownCommandsAreAnsweredByTheShell) {
  start([](AppHandle&, Invocation& inv) {
    if (inv.command != "known") return false;
    inv.reply->resolve("42");
    return true;
  });
  auto known = call(app_, "known");
  EXPECT_TRUE(known.ok);
  EXPECT_EQ(known.json, "42");
  for (std::string name : {"Known", "known ", "know", "plugin:first|nope", "plugin:missing|ping", "plugin:first"}) {
    auto r = call(app_, name);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.json, Value("Command " + name + " not found").dump());
  }
}

TEST_F(ShellTest, FacilityCommandsAreRoutedByName) {
  start();
  auto r = call(app_, "plugin:second|ping");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.json, "\"pong from second\"");
}

// A fault in a handler answers the call and the loop goes on; it never ends the process.
TEST_F(ShellTest, AFaultInAnyHandlerIsTheCallsAnswer) {
  start([](AppHandle&, Invocation& inv) -> bool {
    if (inv.command == "moved") {
      Invocation taken = std::move(inv);  // as a handler that hands the call on does
      throw 7;
    }
    throw std::logic_error("fault in the command handler");
  });
  const std::pair<std::string, std::string> cases[] = {
      {"plugin:first|fail", "internal error: fault in first"},
      {"anything", "internal error: fault in the command handler"},
      {"moved", "internal error"},
  };
  for (const auto& [command, text] : cases) {
    auto r = call(app_, command);
    EXPECT_FALSE(r.ok) << command;
    EXPECT_EQ(r.json, Value(text).dump()) << command;
  }
  EXPECT_TRUE(call(app_, "plugin:second|ping").ok);
}

// The exit command's code was read with a cast that threw on null or a string.
TEST_F(ShellTest, TheExitCommandReadsItsCodeLikeACommandArgument) {
  start({}, {}, test_support::test_context(), std::make_shared<ProcessFacility>());
  const std::pair<Value, std::string> refused[] = {
      {Value("1"), "invalid type: string \"1\", expected i32"},
      {Value(1.5), "invalid type: floating point `1.5`, expected i32"},
      {Value(4294967296), "invalid value: integer `4294967296`, expected i32"},
  };
  for (const auto& [code, reason] : refused) {
    auto r = call(app_, "plugin:process|exit", Value{{"code", code}});
    EXPECT_FALSE(r.ok) << code;
    EXPECT_EQ(r.json, Value("invalid args `code` for command `exit`: " + reason).dump());
  }
  // A null code is an absent one: the program ends normally.
  auto r = call(app_, "plugin:process|exit", Value{{"code", nullptr}});
  EXPECT_TRUE(r.ok);
  loop_.join();
  EXPECT_EQ(exit_code_, 0);
}

TEST_F(ShellTest, EventsReachEveryWindow) {
  start();
  ASSERT_TRUE(app_.create_window(WindowConfig{.label = "feedback"}));
  EXPECT_FALSE(app_.create_window(WindowConfig{.label = "feedback"}));
  ASSERT_TRUE(app_.emit("backend-ready", nullptr));
  auto events = backend_->delivered_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].window, "main");
  EXPECT_EQ(events[1].window, "feedback");
  EXPECT_EQ(events[0].event, "backend-ready");
  EXPECT_EQ(events[0].payload_json, "null");
  backend_->fail_event_delivery(true);
  EXPECT_FALSE(app_.emit("x", nullptr));
  backend_->fail_event_delivery(false);

  // A window the event does not reach used to end the emit: the windows after it got
  // nothing. Every other window gets it, and the first failure is reported.
  ASSERT_TRUE(app_.create_window(WindowConfig{.label = "third"}));
  backend_->fail_event_delivery_to({"main", "third"});
  auto sent = app_.emit("y", nullptr);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message(), "event delivery failed: main");
  events = backend_->delivered_events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events.back().window, "feedback");
  EXPECT_EQ(events.back().event, "y");
}

TEST_F(ShellTest, ClosingTheLastWindowExits) {
  start();
  app_.run_on_main_thread([app = app_] { app.get_window("main")->close(); });
  loop_.join();
  EXPECT_EQ(exit_code_, 0);
  // ExitRequested (1) and then Exit (2), each to the facilities before the app.
  std::vector<std::string> tail(log_.end() - 6, log_.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"first event 1", "second event 1", "app event 1", "first event 2",
                                            "second event 2", "app event 2"}));
}

// Every road out that meets a guarded window waits for its page: asking holds the
// road, proceeding lets it go on, cancelling drops it.
TEST_F(ShellTest, AGuardedWindowsPageDecidesWhetherTheRoadOutGoesOn) {
  struct Road {
    std::string name;
    std::function<void(AppHandle&)> take;
    std::string reason;
    int exit_code;
  };
  const Road roads[] = {
      {"window close", [](AppHandle& app) { app.get_window("main")->close(); }, "close", 0},
      {"exit", [](AppHandle& app) { app.exit(3); }, "quit", 3},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    log_.clear();
    start();
    app_.guard_close("main", true);
    app_.run_on_main_thread([&] { road.take(app_); });
    settle();
    ASSERT_EQ(close_requests().size(), 1u);
    auto [window, first, reason] = close_requests()[0];
    EXPECT_EQ(window, "main");
    EXPECT_EQ(reason, road.reason);

    // Cancelled: nothing closes, and the old request takes no more answers.
    ASSERT_TRUE(app_.answer_close_request("main", first, CloseAnswer::Asking));
    ASSERT_TRUE(app_.answer_close_request("main", first, CloseAnswer::Cancel));
    settle();
    EXPECT_TRUE(app_.get_window("main"));
    EXPECT_FALSE(app_.answer_close_request("main", first, CloseAnswer::Proceed));

    // Asked again: the page saves, then lets the road go on.
    app_.run_on_main_thread([&] { road.take(app_); });
    settle();
    ASSERT_EQ(close_requests().size(), 2u);
    const auto second = std::get<1>(close_requests()[1]);
    EXPECT_NE(second, first);
    ASSERT_TRUE(app_.answer_close_request("main", second, CloseAnswer::Asking));
    settle();
    EXPECT_TRUE(app_.get_window("main"));
    EXPECT_EQ(std::ranges::count(log_, "app event 1"), 0);
    ASSERT_TRUE(app_.answer_close_request("main", second, CloseAnswer::Proceed));
    loop_.join();
    EXPECT_EQ(exit_code_, road.exit_code);
    EXPECT_EQ(std::ranges::count(log_, "app event 2"), 1);
  }
}

TEST_F(ShellTest, OnlyGuardedWindowsAreAskedAndAllOfThemMustLetAnExitGo) {
  start();
  ASSERT_TRUE(app_.create_window(WindowConfig{.label = "feedback-window"}));
  ASSERT_TRUE(app_.create_window(WindowConfig{.label = "notes"}));
  app_.guard_close("main", true);
  // An unguarded window closes at once, whatever the others hold.
  app_.run_on_main_thread([app = app_] { app.get_window("feedback-window")->close(); });
  settle();
  EXPECT_FALSE(app_.get_window("feedback-window"));
  EXPECT_TRUE(close_requests().empty());

  app_.guard_close("notes", true);
  // A window's close waiting for its page widens into an exit: both pages are asked
  // again under one new request.
  app_.run_on_main_thread([app = app_] { app.get_window("main")->close(); });
  app_.run_on_main_thread([app = app_] { app.exit(0); });
  settle();
  const auto asked = close_requests();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(std::get<2>(asked[0]), "close");
  const auto id = std::get<1>(asked[1]);
  for (const auto& [window, request, reason] : std::vector(asked.begin() + 1, asked.end())) {
    EXPECT_EQ(request, id);
    EXPECT_EQ(reason, "quit");
  }
  ASSERT_TRUE(app_.answer_close_request("main", id, CloseAnswer::Proceed));
  settle();
  EXPECT_TRUE(app_.get_window("notes"));
  EXPECT_TRUE(app_.get_window("main"));
  ASSERT_TRUE(app_.answer_close_request("notes", id, CloseAnswer::Proceed));
  loop_.join();
  EXPECT_EQ(exit_code_, 0);
}

TEST_F(ShellTest, AGuardLiftedOrAWindowWithoutOneClosesAtOnce) {
  start();
  app_.guard_close("main", true);
  app_.guard_close("main", false);
  app_.run_on_main_thread([app = app_] { app.get_window("main")->close(); });
  loop_.join();
  EXPECT_TRUE(close_requests().empty());
  EXPECT_EQ(exit_code_, 0);
}

// A page that ended while its question was on screen holds nothing: nobody is left to
// answer, and the close goes on. Its window is guarded no more until a new page says so.
TEST_F(ShellTest, APageThatEndsWhileAskingLetsTheCloseGoOn) {
  start();
  app_.guard_close("main", true);
  app_.run_on_main_thread([app = app_] { app.get_window("main")->close(); });
  settle();
  ASSERT_EQ(close_requests().size(), 1u);
  ASSERT_TRUE(app_.answer_close_request("main", std::get<1>(close_requests()[0]), CloseAnswer::Asking));
  settle();
  ASSERT_TRUE(app_.get_window("main"));
  app_.run_on_main_thread([app = app_] { app.get_window("main")->page_ended(); });
  loop_.join();
  EXPECT_EQ(exit_code_, 0);
  EXPECT_EQ(close_requests().size(), 1u);
}

// A page that does not answer at all (hung, crashed) cannot hold its window for
// ever; one that is asking its user holds it past the bound.
TEST_F(ShellTest, APageThatNeverAnswersIsTakenAsGoneOnceTheBoundHasPassed) {
  close_answer_bound_ = std::chrono::milliseconds(20);
  start();
  app_.guard_close("main", true);
  app_.run_on_main_thread([app = app_] {
    app.get_window("main")->close();
    // In the same turn of the loop as the request: well within the bound.
    (void)app.answer_close_request("main", 1, CloseAnswer::Asking);
  });
  std::promise<void> later;
  app_.backend().post_after(std::chrono::milliseconds(60), [&] { later.set_value(); });
  later.get_future().wait();
  EXPECT_TRUE(app_.get_window("main"));

  // The user closes again and the page no longer answers.
  app_.run_on_main_thread([app = app_] { app.get_window("main")->close(); });
  loop_.join();
  EXPECT_EQ(close_requests().size(), 2u);
  EXPECT_EQ(exit_code_, 0);
}

// An exit with nobody to ask (a stop signal) tells every guarded page, also one whose
// question is on screen, but no page holds it: cancelling and asking let it go, and
// its bound passes for every page, asking or not. A user's exit meanwhile does not
// make it one to ask about.
TEST_F(ShellTest, AnUnattendedExitTellsThePagesAndNoPageHoldsIt) {
  unattended_answer_bound_ = std::chrono::seconds(1);
  start();
  ASSERT_TRUE(app_.create_window(WindowConfig{.label = "notes"}));
  app_.guard_close("main", true);
  app_.guard_close("notes", true);
  app_.run_on_main_thread([app = app_] { app.get_window("main")->close(); });
  settle();
  ASSERT_TRUE(app_.answer_close_request("main", 1, CloseAnswer::Asking));

  // Queued in one turn of the loop, so that no bound can pass between them: the stop
  // signal's exit (request 2), the user's exit, which asks again (request 3), and the
  // answers to that, which the bound then overrides all the same.
  std::expected<void, std::string> cancelled, asking;
  app_.run_on_main_thread([&] {
    app_.exit_unattended(7);
    app_.exit(0);
    app_.backend().post([&] {
      cancelled = app_.answer_close_request("main", 3, CloseAnswer::Cancel);
      asking = app_.answer_close_request("notes", 3, CloseAnswer::Asking);
    });
  });
  loop_.join();
  EXPECT_TRUE(cancelled) << cancelled.error();
  EXPECT_TRUE(asking) << asking.error();
  EXPECT_EQ(exit_code_, 7);
  EXPECT_EQ(std::ranges::count(log_, "app event 2"), 1);
  std::vector<std::pair<std::string, Value>> told;
  for (const auto& e : backend_->delivered_events()) {
    if (e.event == "window:close-requested") told.emplace_back(e.window, Value::parse(e.payload_json));
  }
  ASSERT_EQ(told.size(), 5u);
  EXPECT_FALSE(told[0].second.contains("unattended"));
  const auto unattended = told[1].second["requestId"].get<std::uint64_t>();
  for (std::size_t i = 1; i < told.size(); ++i) {
    EXPECT_EQ(told[i].second["reason"], "quit");
    EXPECT_EQ(told[i].second["unattended"], true);
  }
  EXPECT_NE(unattended, 3u);
  EXPECT_EQ(told[3].second["requestId"].get<std::uint64_t>(), 3u);
}

TEST_F(ShellTest, AnswersMustBelongToAWaitingRequestOfThatWindow) {
  start();
  ASSERT_TRUE(app_.create_window(WindowConfig{.label = "notes"}));
  EXPECT_EQ(app_.answer_close_request("main", 1, CloseAnswer::Proceed).error(),
            "close request 1 is not waiting for this window");
  app_.guard_close("main", true);
  app_.run_on_main_thread([app = app_] { app.get_window("main")->close(); });
  settle();
  const auto id = std::get<1>(close_requests().at(0));
  EXPECT_FALSE(app_.answer_close_request("notes", id, CloseAnswer::Proceed));
  EXPECT_FALSE(app_.answer_close_request("main", id + 1, CloseAnswer::Proceed));
  settle();
  EXPECT_TRUE(app_.get_window("main"));
}

TEST_F(ShellTest, WindowChangesAreKeptAndCanFail) {
  start();
  auto main = app_.get_window("main");
  ASSERT_TRUE(main->set_decorations(false));
  ASSERT_TRUE(main->set_theme(Theme::Dark));
  EXPECT_FALSE(main->state().decorations);
  EXPECT_EQ(main->state().theme, Theme::Dark);
  backend_->fail_window_changes(true);
  EXPECT_FALSE(main->show());
}

TEST_F(ShellTest, TheWindowFacilityClosesTheWindowItNamesOrTheCallersOnceItHasAnswered) {
  start({}, {}, test_support::test_context(), std::make_shared<WindowFacility>());
  ASSERT_TRUE(app_.create_window(WindowConfig{.label = "feedback-window"}));
  const auto closed = call(app_, "plugin:window|close", Value{{"label", "feedback-window"}});
  EXPECT_TRUE(closed.ok);
  EXPECT_EQ(closed.json, "null");
  // The close runs on the loop after the answer.
  EXPECT_TRUE(test_support::eventually([&] { return app_.get_window("feedback-window") == nullptr; }));
  EXPECT_TRUE(app_.get_window("main"));

  const std::pair<Value, std::string> refused[] = {
      {Value{{"label", "feedback-window"}}, "window `feedback-window` does not exist"},
      {Value{{"label", 5}}, "invalid args `label` for command `close`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& [args, error] : refused) {
    const auto reply = call(app_, "plugin:window|close", args);
    EXPECT_FALSE(reply.ok) << args;
    EXPECT_EQ(reply.json, Value(error).dump()) << args;
  }

  // Without a label the calling window closes: here the last one, so the program ends.
  ASSERT_TRUE(app_.get_window("main"));
  EXPECT_TRUE(call(app_, "plugin:window|close").ok);
  loop_.join();
  EXPECT_EQ(exit_code_, 0);
}

TEST_F(ShellTest, WindowCommandsChangeAndReadTheCallingWindowOrTheOneNamed) {
  Context context = test_support::test_context();
  context.config.windows.front().title = "PostWren";
  context.config.windows.front().width = 1200;
  context.config.windows.front().height = 800;
  start({}, {}, std::move(context), std::make_shared<WindowFacility>());
  ASSERT_TRUE(app_.create_window(WindowConfig{.label = "feedback-window", .title = "Send Feedback", .visible = false}));
  auto main = app_.get_window("main");
  auto answer = [&](std::string command, Value args = Value::object()) {
    return call(app_, "plugin:window|" + command, std::move(args)).json;
  };

  // Each step in order, as the main window's page takes them; the headless backend is
  // its own window manager, so every change shows at once.
  const std::pair<std::string, std::string> steps[] = {
      {"is_maximized", "false"}, {"maximize", "null"},        {"is_maximized", "true"}, {"toggle_maximize", "null"},
      {"is_maximized", "false"}, {"toggle_maximize", "null"}, {"is_maximized", "true"}, {"unmaximize", "null"},
      {"is_maximized", "false"}, {"is_minimized", "false"},   {"minimize", "null"},     {"is_minimized", "true"},
      {"title", "\"PostWren\""}, {"start_dragging", "null"},
  };
  for (const auto& [command, expected] : steps) EXPECT_EQ(answer(command), expected) << command;
  EXPECT_EQ(backend_->drags(), std::vector<std::string>{"main"});

  // The inner size in physical pixels.
  EXPECT_EQ(answer("inner_size"), R"({"width":1200,"height":800})");
  main->native_size_changed(1000.5, 700, 2);
  EXPECT_EQ(answer("inner_size"), R"({"width":2001,"height":1400})");

  // A label names another window; the caller stays as it was.
  EXPECT_EQ(answer("maximize", Value{{"label", "feedback-window"}}), "null");
  EXPECT_TRUE(app_.get_window("feedback-window")->state().maximized);
  EXPECT_EQ(answer("title", Value{{"label", "feedback-window"}}), "\"Send Feedback\"");
  EXPECT_FALSE(main->state().maximized);
  EXPECT_EQ(answer("show", Value{{"label", "feedback-window"}}), "null");
  EXPECT_TRUE(app_.get_window("feedback-window")->state().visible);
}

TEST_F(ShellTest, TheWindowThemeReachesThePageAndTheNativeWindow) {
  start({}, {}, test_support::test_context(), std::make_shared<WindowFacility>());
  auto main = app_.get_window("main");
  ASSERT_TRUE(call(app_, "plugin:window|set_theme", Value{{"value", "dark"}}).ok);
  EXPECT_EQ(main->state().theme, Theme::Dark);
  EXPECT_EQ(main->state().appearance, Theme::Dark);
  ASSERT_TRUE(call(app_, "plugin:window|set_theme", Value{{"value", nullptr}}).ok);
  EXPECT_EQ(main->state().theme, std::nullopt);
  EXPECT_EQ(main->state().appearance, std::nullopt);

  const auto wrong = call(app_, "plugin:window|set_theme", Value{{"value", "Dark"}});
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.json, Value("invalid args `value` for command `set_theme`: unknown variant `Dark`, expected "
                              "`light` or `dark`")
                            .dump());
  EXPECT_EQ(main->state().theme, std::nullopt);
}

TEST_F(ShellTest, WindowCommandsTellWhatStopsThem) {
  start({}, {}, test_support::test_context(), std::make_shared<WindowFacility>());
  struct Refused {
    std::string command;
    Value args;
    std::string error;
  };
  const Refused refused[] = {
      {"plugin:window|maximize", Value{{"label", "settings"}}, "window `settings` does not exist"},
      {"plugin:window|is_minimized", Value{{"label", true}},
       "invalid args `label` for command `is_minimized`: invalid type: boolean `true`, expected a string"},
      // Commands outside the window controls the pages are granted.
      {"plugin:window|set_title", Value{{"title", "x"}}, "Command plugin:window|set_title not found"},
      {"plugin:window|start_resize_dragging", Value::object(), "Command plugin:window|start_resize_dragging not found"},
  };
  for (const auto& r : refused) {
    const auto reply = call(app_, r.command, r.args);
    EXPECT_FALSE(reply.ok) << r.command;
    EXPECT_EQ(reply.json, Value(r.error).dump()) << r.command;
  }
  backend_->fail_window_changes(true);
  EXPECT_EQ(call(app_, "plugin:window|minimize").json, Value("window change failed: main").dump());
  EXPECT_FALSE(app_.get_window("main")->state().minimized);
}

TEST_F(ShellTest, TheAppFacilityTellsThePackagesVersionAndName) {
  Context context = test_support::test_context();
  context.config.version = "2.3.4";
  context.package.name = "PostWren";
  start({}, {}, std::move(context), std::make_shared<AppFacility>());
  EXPECT_EQ(call(app_, "plugin:app|version").json, "\"2.3.4\"");
  EXPECT_EQ(call(app_, "plugin:app|name").json, "\"PostWren\"");
}

// What `facility` answers to `command` in an application built from `context`.
Reply handled(Facility& facility, Context context, std::string command) {
  test_support::HeadlessApp app(std::move(context));
  Reply reply{false, "no answer"};
  Invocation call{command, Value::object(), nullptr, std::make_shared<ReplySlot>([&](bool ok, std::string json) {
                    reply = {ok, std::move(json)};
                  })};
  EXPECT_TRUE(facility.handle(app.handle(), command, call)) << command;
  return reply;
}

TEST(UpdaterFacility, ACheckSaysWhyItCannotLookForUpdates) {
  struct Case {
    const char* settings;  // the context's "updater" settings; none: no such entry
    std::string error;
  };
  const Case cases[] = {
      {nullptr, "no update endpoint"},
      {R"({"endpoints": [], "pubkey": "", "windows": {"installMode": "passive"}})", "no update endpoint"},
      {R"({"endpoints": ["https://download.example/latest.json"], "pubkey": "key"})",
       "looking for updates at https://download.example/latest.json is not built into this program"},
  };
  UpdaterFacility updater;
  for (const auto& c : cases) {
    Context context = test_support::test_context();
    if (c.settings) context.config.plugins.emplace("updater", Value::parse(c.settings));
    const Reply reply = handled(updater, std::move(context), "check");
    EXPECT_FALSE(reply.ok) << (c.settings ? c.settings : "no settings");
    EXPECT_EQ(reply.json, Value(c.error).dump());
  }
}

TEST(AboutFacts, ThePanelSaysTheContextsNameVersionAndDescriptionWithItsIcon) {
  Context context = test_support::test_context();
  context.config.product_name = "PostWren";
  context.config.version = "2.3.4";
  context.package.description = "Articles in your own folder, published everywhere";
  const AboutFacts facts = about_facts(context);
  EXPECT_EQ(facts.name, "PostWren");
  EXPECT_EQ(facts.version, "2.3.4");
  EXPECT_EQ(facts.description, "Articles in your own folder, published everywhere");
  EXPECT_EQ(facts.logo.rgba.data(), context.default_window_icon.rgba.data());
  EXPECT_EQ(facts.logo.rgba.size(), 4u);
  EXPECT_EQ(facts.logo.width, 1u);
  EXPECT_EQ(facts.logo.height, 1u);
}

// A facility that serves pages of its own scheme and has a stand-in command.
class Pages : public Facility {
 public:
  std::string_view name() const override { return "pages"; }
  std::string_view uri_scheme() const override { return "pages"; }
  bool is_stand_in(std::string_view command) const override { return command == "answer"; }
  bool handle(AppHandle&, std::string_view command, Invocation& call) override {
    call.reply->resolve("\"" + std::string(command) + "\"");
    return true;
  }
};

TEST_F(ShellTest, PageCallsAreAdmittedBeforeTheyAreRouted) {
  Context context = test_support::test_context();
  CapabilityTable table;
  table.allowed["plugin:second|ping"] = {CommandGrant{std::nullopt, {GlobPattern::parse("main").value()}, {}}};
  table.allowed["plugin:pages|ping"] = table.allowed["plugin:second|ping"];
  context.access = AccessChecker({}, std::move(table));
  start(
      [](AppHandle&, Invocation& inv) {
        inv.reply->resolve("\"handled\"");
        return true;
      },
      {}, std::move(context), std::make_shared<Pages>());
  const std::string own_page = asset_url("index.html");
  EXPECT_EQ(call(app_, "plugin:second|ping", Value::object(), from_page(own_page)).json, "\"pong from second\"");
  EXPECT_EQ(call(app_, "get_settings", Value::object(), from_page(own_page)).json, "\"handled\"");
  // A facility's scheme is one of the program's own origins.
  EXPECT_EQ(call(app_, "plugin:pages|ping", Value::object(), from_page("pages://x/")).json, "\"ping\"");
  struct Refused {
    const char* command;
    const char* page;
  };
  for (const auto& r : {Refused{"plugin:first|ping", own_page.c_str()}, Refused{"plugin:second|ping", "https://x/"},
                        Refused{"get_settings", "https://x/"}, Refused{"plugin:pages|answer", own_page.c_str()}}) {
    auto reply = call(app_, r.command, Value::object(), from_page(r.page));
    EXPECT_FALSE(reply.ok) << r.command;
    EXPECT_EQ(reply.json, Value(std::string("Command ") + r.command + " not allowed by ACL").dump());
  }
  // The operator reaches stand-in commands; everything else it sends is a page call.
  EXPECT_EQ(call(app_, "plugin:pages|answer", Value::object(), from_operator(own_page)).json, "\"answer\"");
  EXPECT_FALSE(call(app_, "plugin:first|ping", Value::object(), from_operator(own_page)).ok);
}

TEST(ReplySlot, TakesExactlyOneAnswer) {
  std::vector<std::pair<bool, std::string>> sent;
  {
    ReplySlot slot([&](bool ok, std::string json) { sent.emplace_back(ok, json); });
    EXPECT_TRUE(slot.reject("bad \"thing\""));
    EXPECT_FALSE(slot.resolve("1"));
  }
  {
    ReplySlot dropped([&](bool ok, std::string json) { sent.emplace_back(ok, json); });
  }
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (std::pair<bool, std::string>{false, "\"bad \\\"thing\\\"\""}));
  EXPECT_FALSE(sent[1].first);  // a slot dropped unanswered still answers once
}

TEST(ShellDeathTest, AFailingSetupHookIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto built = Builder()
                         .setup([](AppHandle&) -> std::expected<void, std::string> {
                           return std::unexpected(std::string("JSON error: boom"));
                         })
                         .build(test_support::test_context(), std::make_unique<HeadlessBackend>());
        built->run({});
      },
      ::testing::ExitedWithCode(1), "Failed to setup app: JSON error: boom");
}

}  // namespace
}  // namespace postwren::platform::shell
