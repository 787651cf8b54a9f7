/*
 * Drives a command table through the handler built from it: each test sends a named call with a
 * payload and checks whether it was handled and which JSON text reaches the reply slot. The
 * fixture registers small commands that cover argument decoding, shared state, failures, slow work
 * and ordering by lane. `call` hands back a future for the reply, while `reply` also waits for it.
 * A test must open `gate` before it waits for one of the slow commands, and must register a
 * FakeState before a command that reads state can succeed. The last test checks the table alone,
 * without a handler.
 */
#include "app/command_handler.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "base/json/form.hpp"
#include "base/poisonable.hpp"
#include "test_support/eventually.hpp"
#include "test_support/headless_app.hpp"

namespace postwren::app {
namespace {

// Commands reach this through StateOf, but the fixture never registers it: a test that needs it
// calls `manage` first, and one test relies on its absence.
struct FakeState {
  base::Poisonable<std::string> text{"initial"};
};

// Errors are JSON strings as well, so `json` alone cannot tell a failure from a command that
// returned the same text; `ok` can. The text is kept unparsed, so comparisons also see key order
// and escaping.
struct Reply {
  bool ok;
  std::string json;
};

// A record written by its form, in the form's key order rather than the members'.
struct Entry {
  std::string name;
  std::uint64_t size = 0;
  std::optional<std::string> note;
};

base::json::Value to_value(const Entry& entry) {
  // Built on the first call and then shared by every entry. The outer std::move takes the finished
  // form out of the temporary before that temporary dies at the end of the statement.
  static const base::json::Form<Entry> form = std::move(base::json::Form<Entry>("Entry")
                                                            .required("size", &Entry::size)
                                                            .optional("note", &Entry::note)
                                                            .required("name", &Entry::name));
  return form.write(entry);
}

class CommandHandlerTest : public ::testing::Test {
 protected:
  CommandHandlerTest() {
    auto t = std::make_shared<CommandTable>();
    t->add("echo_path", Mode::Sync,
           bind_command([](std::string path) -> AppResult<std::string> { return path; }, Key<std::string>{"path"}));
    // With an empty object both keys are missing, and the expected error names only
    // `fromRelativePath`, the first in binding order.
    t->add("two_keys", Mode::Sync,
           bind_command([](std::string, std::string) -> std::expected<void, std::string> { return {}; },
                        Key<std::string>{"fromRelativePath"}, Key<std::string>{"toRelativePath"}));
    t->add(
        "maybe", Mode::Sync,
        bind_command([](std::optional<bool> flag) -> std::expected<std::optional<bool>, std::string> { return flag; },
                     OptionalKey<bool>{"flag"}));
    t->add("count", Mode::Sync, bind_command([]() -> std::expected<std::uint64_t, std::string> { return 42; }));
    t->add("entries", Mode::Sync, bind_command([]() -> std::expected<std::vector<Entry>, std::string> {
             return std::vector<Entry>{{"a.md", 2, std::nullopt}, {"b.md", 0, "ü"}};
           }));
    // Locking yields a value or an error, so the guard is tested before it is read. After
    // `explode` has run, this is the branch that turns the poisoned lock into an error reply.
    t->add("read_state", Mode::Sync,
           bind_command(
               [](FakeState& s) -> std::expected<std::string, std::string> {
                 auto g = s.text.lock();
                 if (!g) return std::unexpected(g.error().message());
                 return **g;
               },
               StateOf<FakeState>{}));
    t->add("explode", Mode::Sync,
           bind_command(
               [](FakeState& s) -> std::expected<void, std::string> {
                 auto g = s.text.lock();
                 **g = "half-changed";
                 // The guard `g` is still held here, so unwinding releases it while the text is
                 // half changed. That is what poisons the lock for later readers.
                 throw std::runtime_error("boom");
               },
               StateOf<FakeState>{}));
    t->add("fails", Mode::Sync,
           bind_command([]() -> AppResult<void> { return std::unexpected(AppError::workspace_not_selected()); }));
    t->add("slow_async", Mode::Async,
           bind_command(
               [this](std::string) -> std::expected<std::string, std::string> {
                 // A promise gives out its future once, so this body may run only once in each
                 // test. The call with the missing `path` fails while its arguments are decoded
                 // and never gets here.
                 gate.get_future().wait();
                 return std::string("slow done");
               },
               Key<std::string>{"path"}));
    t->add(
        "tags", Mode::Async,
        bind_command(
            [](std::vector<std::string> tags) -> std::expected<std::vector<std::string>, std::string> { return tags; },
            Key<std::vector<std::string>>{"tags"}));
    // Commands of one piece of state, in one lane.
    auto set_text = [](FakeState& s, std::string text) -> std::expected<void, std::string> {
      **s.text.lock() = std::move(text);
      return {};
    };
    auto read_text = [](FakeState& s) -> std::expected<std::string, std::string> { return **s.text.lock(); };
    // All commands given this ordering share the fixture's one lane, so a call still running in it
    // holds back those that came later, synchronous ones included.
    const Ordering in_turn = Ordering::in_turn(lane);
    // Makes the same change as `set_text`, but first waits for the gate, which lets a test keep
    // the lane busy for as long as it needs.
    t->add("slow_change", Mode::Async,
           bind_command(
               [this, set_text](FakeState& s, std::string text) {
                 gate.get_future().wait();
                 return set_text(s, std::move(text));
               },
               StateOf<FakeState>{}, Key<std::string>{"text"}),
           in_turn);
    t->add("set_text", Mode::Sync, bind_command(set_text, StateOf<FakeState>{}, Key<std::string>{"text"}), in_turn);
    t->add("read_text", Mode::Sync, bind_command(read_text, StateOf<FakeState>{}), in_turn);
    // Follows the lane instead of taking a turn in it: it reads the text once the calls that
    // arrived earlier have finished. `read_after` is its synchronous twin.
    t->add("follow_text", Mode::Async, bind_command(read_text, StateOf<FakeState>{}), Ordering::after({lane}));
    t->add("read_after", Mode::Sync, bind_command(read_text, StateOf<FakeState>{}), Ordering::after({lane}));
    handler = make_command_handler(t);
  }

  // Calls the handler as the shell would; returns whether it was handled and a
  // future for the reply.
  std::pair<bool, std::future<Reply>> call(std::string command, shell::Payload payload) {
    // A promise cannot be copied, so the callback shares it through a pointer. This also keeps it
    // alive when an async command answers long after this method has returned.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    shell::Invocation inv{std::move(command), std::move(payload), app.handle().get_window("main"),
                          std::make_shared<shell::ReplySlot>([promise](bool ok, std::string json) {
                            // A promise takes one value, so a command that answered twice would
                            // raise an exception here.
                            promise->set_value({ok, json});
                          })};
    bool handled = handler(app.handle(), inv);
    return {handled, std::move(future)};
  }
  // Blocks with no time limit until the answer comes, so calling it for a gated command before the
  // gate opens would hang the test. Without a payload it sends an empty object.
  Reply reply(std::string command, shell::Payload payload = shell::Value::object()) {
    auto [handled, future] = call(std::move(command), std::move(payload));
    EXPECT_TRUE(handled);
    return future.get();
  }

  // Held by the fixture as well as by the orderings, so that a test can ask whether the lane is
  // idle.
  std::shared_ptr<base::Lane> lane = std::make_shared<base::Lane>();
  test_support::HeadlessApp app;
  shell::CommandHandler handler;
  // Works once: a second set_value would throw. GoogleTest builds a new fixture for each test, so
  // every test starts with a closed gate.
  std::promise<void> gate;
};

// Quotes and escapes an expected message as the reply does; `string "yes"` inside an error becomes
// `string \"yes\"`.
std::string json_string(const std::string& s) { return shell::Value(s).dump(); }

// The names differ from `echo_path` by a capital, a trailing space, a missing letter, an extra
// letter, or by being empty. The futures are left alone, since an unhandled call promises no
// reply.
TEST_F(CommandHandlerTest, NamesMatchWholeAndCaseSensitively) {
  for (std::string name : {"Echo_path", "echo_path ", "echo_pat", "echo_paths", ""}) {
    auto [handled, future] = call(name, shell::Value::object());
    EXPECT_FALSE(handled) << name;
  }
}

TEST_F(CommandHandlerTest, KeyedArgumentDecodingTexts) {
  struct Case {
    std::string command;
    shell::Payload payload;
    std::string error;
  };
  using V = shell::Value;
  // An array or a bare string counts as an object that lacks the key, while a byte body gets a
  // message of its own. A null under a required key is a type error, not a missing key. For `tags`
  // the error names the offending element, the integer 1, and not the list.
  const Case cases[] = {
      {"echo_path", V::object(),
       "invalid args `path` for command `echo_path`: command echo_path missing required key path"},
      {"echo_path", V{{"path", nullptr}},
       "invalid args `path` for command `echo_path`: invalid type: null, expected a string"},
      {"echo_path", V{{"path", 5}},
       "invalid args `path` for command `echo_path`: invalid type: integer `5`, expected a string"},
      {"echo_path", V::array({"a"}),
       "invalid args `path` for command `echo_path`: command echo_path missing required key path"},
      {"echo_path", V("a string"),
       "invalid args `path` for command `echo_path`: command echo_path missing required key path"},
      {"echo_path", shell::Bytes{"raw"},
       "invalid args `path` for command `echo_path`: command echo_path expected a value for key path but the IPC "
       "call used a bytes payload"},
      {"two_keys", V::object(),
       "invalid args `fromRelativePath` for command `two_keys`: command two_keys missing required key "
       "fromRelativePath"},
      {"maybe", V{{"flag", "yes"}},
       "invalid args `flag` for command `maybe`: invalid type: string \"yes\", expected a boolean"},
      {"tags", V{{"tags", V::array({"a", 1})}},
       "invalid args `tags` for command `tags`: invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = reply(c.command, c.payload);
    EXPECT_FALSE(r.ok) << c.command;
    EXPECT_EQ(r.json, json_string(c.error)) << c.command;
  }
}

TEST_F(CommandHandlerTest, ResultsAsJson) {
  using V = shell::Value;
  // Keys that the command did not bind are ignored, even ones called `app` and `state`.
  EXPECT_EQ(reply("echo_path", V{{"path", "a.md"}, {"app", 1}, {"state", 2}, {"other", 3}}).json, "\"a.md\"");
  // For an optional key, a missing key and an explicit null both arrive as no value, and no value
  // is written as null.
  EXPECT_EQ(reply("maybe", V::object()).json, "null");
  EXPECT_EQ(reply("maybe", V{{"flag", nullptr}}).json, "null");
  EXPECT_EQ(reply("maybe", V{{"flag", true}}).json, "true");
  EXPECT_EQ(reply("two_keys", V{{"fromRelativePath", "a"}, {"toRelativePath", "b"}}).json, "null");
  // No keyed arguments: any payload, even a byte body, is fine.
  EXPECT_EQ(reply("count", shell::Bytes{"x"}).json, "42");
  EXPECT_EQ(reply("count", V("whatever")).json, "42");
  EXPECT_EQ(reply("entries").json, R"([{"size":2,"note":null,"name":"a.md"},{"size":0,"note":"ü","name":"b.md"}])");
  auto failed = reply("fails");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.json, "\"Workspace not selected\"");
}

TEST_F(CommandHandlerTest, StateMustBeRegistered) {
  auto r = reply("read_state");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.json, json_string("state not managed for field `state` on command `read_state`. You must call "
                                "`.manage()` before using this command"));
}

TEST_F(CommandHandlerTest, AnExceptionPoisonsOnlyItsLockAndStillAnswers) {
  app.handle().manage(std::make_shared<FakeState>());
  auto r = reply("explode");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.json, json_string("internal error: boom"));
  // Read twice to show that reporting the poison does not clear it.
  for (int i = 0; i < 2; ++i) {
    auto again = reply("read_state");
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.json, json_string("poisoned lock: another task failed inside"));
  }
  EXPECT_EQ(reply("count").json, "42");
}

TEST_F(CommandHandlerTest, AsyncCommandsAnswerWhenTheyFinish) {
  // Handled at once, before its arguments are read.
  auto [handled, slow] = call("slow_async", shell::Value{{"path", "x"}});
  EXPECT_TRUE(handled);
  // A bad argument of an async command is also answered from its task.
  auto [bad_handled, bad] = call("slow_async", shell::Value::object());
  // This reply arrives while the first call still waits at the gate, so one blocked async command
  // does not hold up another.
  EXPECT_TRUE(bad_handled);
  EXPECT_EQ(bad.get().json,
            json_string("invalid args `path` for command `slow_async`: command slow_async missing required key path"));
  // A sync command sent later answers first.
  EXPECT_EQ(reply("count").json, "42");
  EXPECT_EQ(slow.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  gate.set_value();
  EXPECT_EQ(slow.get().json, "\"slow done\"");
  EXPECT_EQ(reply("tags", shell::Value{{"tags", {"a", "b"}}}).json, R"(["a","b"])");
}

// Calls of one lane take effect in the order they arrive, however long one of them
// takes; the main thread never waits for it, and other commands answer meanwhile.
TEST_F(CommandHandlerTest, CallsOfALaneTakeEffectInTheOrderTheyArrive) {
  app.handle().manage(std::make_shared<FakeState>());
  auto [slow_handled, slow] = call("slow_change", shell::Value{{"text", "from the slow change"}});
  EXPECT_TRUE(slow_handled);
  // Although `read_text` is synchronous, the handler returns at once and leaves the reply for
  // later, because the slow change holds the lane.
  auto [read_handled, read] = call("read_text", shell::Value::object());
  EXPECT_TRUE(read_handled);  // handled: its reply comes in its turn
  auto [set_handled, set] = call("set_text", shell::Value{{"text", "set after it"}});
  EXPECT_TRUE(set_handled);
  auto [follow_handled, followed] = call("follow_text", shell::Value::object());
  EXPECT_TRUE(follow_handled);
  // A synchronous reader behind the unfinished change is not answered inline.
  auto [read_after_handled, read_after] = call("read_after", shell::Value::object());
  EXPECT_TRUE(read_after_handled);
  // A zero wait only looks at the future; a reply given inline would already be there.
  EXPECT_EQ(read_after.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_EQ(reply("count").json, "42");
  EXPECT_EQ(read.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_EQ(followed.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  // Once the gate opens, the lane runs in order: the slow change writes, `read_text` sees that
  // text, `set_text` replaces it, and both followers see the replacement. Had `set_text` overtaken
  // the reader, the reader would have returned "set after it".
  gate.set_value();
  EXPECT_EQ(slow.get().json, "null");
  EXPECT_EQ(read.get().json, json_string("from the slow change"));
  EXPECT_EQ(set.get().json, "null");
  EXPECT_EQ(followed.get().json, json_string("set after it"));
  EXPECT_EQ(read_after.get().json, json_string("set after it"));
  // The lane is idle again: a synchronous call is answered before the handler returns.
  ASSERT_TRUE(test_support::eventually([&] { return lane->idle(); }));
  for (const char* command : {"read_text", "read_after"}) {
    auto [again_handled, again] = call(command, shell::Value::object());
    // Stops the test on failure, so that the get below cannot block on a reply that has not come.
    ASSERT_EQ(again.wait_for(std::chrono::milliseconds(0)), std::future_status::ready) << command;
    EXPECT_EQ(again.get().json, json_string("set after it")) << command;
  }
}

// An ordering that names a lane to take turns in and also lanes to follow is refused in either
// mode, and the refused name is not left in the table. The same body is then accepted with a plain
// `after`, so the ordering alone caused the refusal.
TEST(CommandTableOrdering, ATurnCannotAlsoFollowLanes) {
  CommandTable t;
  auto lane = std::make_shared<base::Lane>();
  auto body = bind_command([]() -> std::expected<void, std::string> { return {}; });
  EXPECT_THROW(t.add("x", Mode::Sync, body, Ordering{lane, {lane}}), std::invalid_argument);
  EXPECT_THROW(t.add("y", Mode::Async, body, Ordering{lane, {lane}}), std::invalid_argument);
  EXPECT_EQ(t.find("x"), nullptr);
  EXPECT_EQ(t.find("y"), nullptr);
  t.add("z", Mode::Async, body, Ordering::after({lane}));
  t.add("w", Mode::Sync, body, Ordering::after({lane}));
  EXPECT_NE(t.find("z"), nullptr);
  EXPECT_NE(t.find("w"), nullptr);
}

}  // namespace
}  // namespace postwren::app
