/*
 * Checks the rules for item names, then puts the keychain stores through set, get and delete
 * calls: one in memory, one that refuses, and the one behind the Secret Service. The Secret
 * Service tests steer that store through DBUS_SESSION_BUS_ADDRESS, set before the store is made.
 * They lead it to no bus, to a bus without the service or to a mute socket, and compare the error
 * text.
 */
#include "platform/keychain.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "test_support/env.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::platform::keychain {
namespace {

TEST(Keychain, ItemNamesMustBeNonEmptyBoundedUtf8Text) {
  EXPECT_TRUE(validate_item("postwren", "cms:a"));
  EXPECT_TRUE(validate_item("postwren", std::string(kMaxNameBytes, 'x')));
  struct Case {
    std::string service, account, error;
  };
  // The explicit length 3 keeps the NUL inside the name; built from the bare literal it would be
  // just "a", which is valid. The byte 0xFF occurs nowhere in UTF-8. The last case is one byte
  // over the length accepted above.
  const Case cases[] = {
      {"", "a", "keychain service name is empty"},
      {"postwren", "", "keychain account name is empty"},
      {"postwren", std::string("a\0b", 3), "keychain account name is not valid UTF-8 text"},
      {"postwren", "a\xFF", "keychain account name is not valid UTF-8 text"},
      {"postwren", std::string(kMaxNameBytes + 1, 'x'), "keychain account name is longer than 1024 bytes"},
  };
  for (const auto& c : cases) {
    auto r = validate_item(c.service, c.account);
    ASSERT_FALSE(r) << c.account;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(Keychain, MemoryStoreKeepsReplacesAndDeletesItems) {
  MemoryKeychain store;
  EXPECT_EQ(store.get_password("postwren", "cms:a").error(), kNoEntryMessage);
  ASSERT_TRUE(store.set_password("postwren", "cms:a", "one"));
  ASSERT_TRUE(store.set_password("postwren", "cms:a", "two"));
  ASSERT_TRUE(store.set_password("other", "cms:a", "three"));
  EXPECT_EQ(*store.get_password("postwren", "cms:a"), "two");
  // Three sets leave two items: "two" replaced "one", and the same account under another service
  // is an item of its own.
  EXPECT_EQ(store.size(), 2u);
  ASSERT_TRUE(store.delete_password("postwren", "cms:a"));
  EXPECT_EQ(store.delete_password("postwren", "cms:a").error(), kNoEntryMessage);
  EXPECT_EQ(*store.get_password("other", "cms:a"), "three");
  EXPECT_EQ(store.set_password("postwren", "", "x").error(), "keychain account name is empty");
}

TEST(Keychain, RefusingStoreRefusesEverything) {
  RefusingKeychain store;
  EXPECT_EQ(store.set_password("postwren", "a", "x").error(), RefusingKeychain::kMessage);
  EXPECT_EQ(store.get_password("postwren", "a").error(), RefusingKeychain::kMessage);
  EXPECT_EQ(store.delete_password("postwren", "a").error(), RefusingKeychain::kMessage);
}

// The Secret Service backend against the session buses a desktop may or may not have.
class SecretServiceTest : public ::testing::Test {
 protected:
  test_support::TempDir dir_;
  // Destroyed before dir_, as members go in reverse order, so the directory outlives the object
  // that put its path into the environment.
  test_support::ScopedEnv env_;
};

TEST_F(SecretServiceTest, FailsAtOnceWithoutASessionBus) {
  // D-Bus clients can fall back to a socket named bus in XDG_RUNTIME_DIR, so that variable has to
  // lead to an empty directory as well.
  env_.set("DBUS_SESSION_BUS_ADDRESS", nullptr).set("XDG_RUNTIME_DIR", dir_.path().c_str());
  auto store = make_secret_service();
  const std::string expected = "no session bus to reach the keychain (DBUS_SESSION_BUS_ADDRESS is not set)";
  EXPECT_EQ(store->set_password("postwren", "cms:a", "x").error(), expected);
  EXPECT_EQ(store->get_password("postwren", "cms:a").error(), expected);
  EXPECT_EQ(store->delete_password("postwren", "cms:a").error(), expected);
}

TEST_F(SecretServiceTest, RefusesNamesItCannotStore) {
  // The environment is left as it is: the name error must come out whether or not the machine has
  // a session bus.
  auto store = make_secret_service();
  EXPECT_EQ(store->get_password("postwren", "").error(), "keychain account name is empty");
}

TEST_F(SecretServiceTest, FailsWhenTheBusHasNoKeychainService) {
  // A private session bus on which no Secret Service runs.
  FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 </dev/null", "r");
  ASSERT_NE(out, nullptr);
  char address[512] = {}, pid_text[32] = {};
  // The address comes on the first line and the pid on the second. The forked daemon outlives
  // pclose, so this pid is what stops it later.
  const bool read = std::fgets(address, sizeof address, out) && std::fgets(pid_text, sizeof pid_text, out);
  ::pclose(out);
  ASSERT_TRUE(read) << "dbus-daemon did not start";
  const pid_t daemon = static_cast<pid_t>(std::stol(pid_text));
  std::string bus(address);
  // fgets keeps the newline. For "abc\n" the last other character is at 2, so erasing from 3
  // leaves "abc".
  bus.erase(bus.find_last_not_of('\n') + 1);
  env_.set("DBUS_SESSION_BUS_ADDRESS", bus.c_str());

  // Kept in a variable so that the daemon is stopped before an assertion can leave the test.
  auto result = make_secret_service()->get_password("postwren", "cms:a");
  ::kill(daemon, SIGTERM);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("org.freedesktop.secrets"), std::string::npos) << result.error();
}

TEST_F(SecretServiceTest, GivesUpOnABusThatNeverAnswers) {
  // A socket that accepts connections and never says a word.
  const auto path = dir_.path() / "silent-bus";
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Nothing calls accept: the kernel completes connections into the queue, so the client connects
  // and then waits for a reply in vain.
  ASSERT_EQ(::listen(listener, 4), 0);
  env_.set("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path.string()).c_str());

  auto result = make_secret_service(std::chrono::milliseconds(200))->set_password("postwren", "cms:a", "x");
  ::close(listener);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "the keychain did not answer within 200 ms");
}

}  // namespace
}  // namespace postwren::platform::keychain
