/*
 * Checks the account store, which keeps accounts as JSON in accounts.json and their passwords in a
 * keychain. Saving an account moves its password to the keychain and leaves a marker in the file,
 * or writes the password encrypted when the keychain refuses it. Loading returns the records as
 * the file holds them, while list and get put the passwords back. The fixture gives its tests a
 * folder and an in-memory keychain of their own, and several tests read or write the file directly
 * to see past the store. The last test shares one store between threads.
 */
#include "infra/accounts.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "base/fs.hpp"
#include "base/json/text_writer.hpp"
#include "test_support/env.hpp"
#include "test_support/headless_app.hpp"
#include "test_support/log_capture.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::infra::accounts {
namespace {

using platform::keychain::MemoryKeychain;
using platform::keychain::RefusingKeychain;

// The default password is not empty, so saving such an account also leaves an entry in the
// keychain. Tests that count keychain entries depend on this.
CmsAccount account(std::string id, std::string password = "pw") {
  return {id, "My blog", "wordpress", "https://blog.example/xmlrpc.php", "me", std::move(password), std::nullopt, true};
}

class AccountsTest : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so the variable is set after store_ is built
  // but before the test body starts.
  AccountsTest() { env_.set("WRENMARK_MASTER_KEY", "accounts test seed"); }

  std::filesystem::path file() const { return dir_.path() / "accounts.json"; }
  // The fallback is not valid JSON, so a missing file shows up plainly in a failed comparison
  // instead of passing for an empty store.
  std::string file_text() const { return base::fs::read_file(file()).value_or("<no file>"); }
  // Reads the file without the store, so a password appears as its marker or encrypted text. The
  // file must exist and parse, because the result is dereferenced unchecked.
  base::json::Value stored(const std::string& id) const { return (*base::json::parse_value(file_text()))[id]; }
  void write_file(std::string_view text) { ASSERT_TRUE(base::fs::write_atomic(file(), text, 0600)); }

  // store_ is initialised from dir_ and keychain_, so both must be declared before it. Members are
  // destroyed in reverse order, which also makes the store go first.
  test_support::TempDir dir_;
  test_support::ScopedEnv env_;
  std::shared_ptr<MemoryKeychain> keychain_ = std::make_shared<MemoryKeychain>();
  AccountStore store_{dir_.path(), *keychain_};
};

TEST_F(AccountsTest, NoFileIsAnEmptyStore) {
  EXPECT_TRUE(store_.load()->empty());
  EXPECT_TRUE(store_.list()->empty());
  EXPECT_FALSE(*store_.get("a"));
  // Reading must not create the file. Removing an unknown id, by contrast, succeeds and writes an
  // empty object.
  EXPECT_FALSE(std::filesystem::exists(file()));
  ASSERT_TRUE(store_.remove("a"));
  EXPECT_EQ(file_text(), "{}");
}

TEST_F(AccountsTest, ARoundTripThroughTheFile) {
  test_support::HeadlessApp app;
  AccountStore store(app.data_dir(), *keychain_);
  ASSERT_TRUE(store.upsert(account("blog-1", "s3cret")));
  const auto path = app.data_dir() / "accounts.json";
  const std::string text = *base::fs::read_file(path);
  // The exact text pins the key order, the two-space indent, the null for an absent blog id and
  // the lack of a final line feed.
  EXPECT_EQ(text,
            "{\n  \"blog-1\": {\n    \"id\": \"blog-1\",\n    \"name\": \"My blog\",\n    \"type\": \"wordpress\",\n"
            "    \"endpoint\": \"https://blog.example/xmlrpc.php\",\n    \"username\": \"me\",\n"
            "    \"password\": \"__KEYRING__\",\n    \"blogId\": null,\n    \"enabled\": true\n  }\n}");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The keychain entry is named by the service and by "cms:" followed by the account id.
  EXPECT_EQ(*keychain_->get_password("postwren", "cms:blog-1"), "s3cret");
  EXPECT_EQ(**store.get("blog-1"), account("blog-1", "s3cret"));
  EXPECT_EQ(*store.list(), std::vector<CmsAccount>{account("blog-1", "s3cret")});
  // Unlike get and list, load leaves the marker in place of the password.
  EXPECT_EQ(store.load()->at("blog-1").password, "__KEYRING__");

  auto changed = account("blog-1", "new");
  changed.blog_id = "7";
  changed.enabled = false;
  ASSERT_TRUE(store.upsert(changed));
  EXPECT_EQ(**store.get("blog-1"), changed);
  ASSERT_TRUE(store.remove("blog-1"));
  EXPECT_TRUE(store.load()->empty());
  // The second upsert replaced the entry of the first, so a single remove empties the keychain.
  EXPECT_EQ(keychain_->size(), 0u);
}

TEST_F(AccountsTest, RefusedPasswordsAreEncryptedInTheFile) {
  RefusingKeychain refusing;
  AccountStore store(dir_.path(), refusing);
  test_support::ScopedLogCapture logs;
  ASSERT_TRUE(store.upsert(account("blog-1", "s3cret")));
  EXPECT_TRUE(stored("blog-1")["password"].get<std::string>().starts_with("__ENC__"));
  EXPECT_EQ(store.list()->front().password, "s3cret");
  EXPECT_EQ((*store.get("blog-1"))->password, "s3cret");
  // Removing still rewrites the file; the refused keychain delete is only logged.
  ASSERT_TRUE(store.remove("blog-1"));
  EXPECT_EQ(file_text(), "{}");
  EXPECT_TRUE(logs.has(base::log::Level::Debug, "postwren_lib::infra::crypto",
                       "keyring delete skipped for blog-1: keychain refused the request"));
}

TEST_F(AccountsTest, EmptyAndAlreadyStoredPasswordsAreKeptAsTheyAre) {
  ASSERT_TRUE(store_.upsert(account("empty", "")));
  ASSERT_TRUE(store_.upsert(account("marker", "__ENC__not base64!")));
  ASSERT_TRUE(store_.upsert(account("keyring", "__KEYRING__")));
  EXPECT_EQ(stored("empty")["password"], "");
  EXPECT_EQ(stored("marker")["password"], "__ENC__not base64!");
  EXPECT_EQ(stored("keyring")["password"], "__KEYRING__");
  // An empty password or one that already starts with a marker is not taken for a new secret. The
  // text after __ENC__ is not checked on saving either, so even "not base64!" is kept.
  EXPECT_EQ(keychain_->size(), 0u);
  EXPECT_EQ((*store_.get("empty"))->password, "");
}

TEST_F(AccountsTest, APasswordThatCannotBeRevealed) {
  write_file(R"({"a": {"id": "a", "name": "n", "type": "t", "endpoint": "e", "username": "u",
                        "password": "__ENC__AAAA", "blogId": "1", "enabled": true}})");
  test_support::ScopedLogCapture logs;
  auto all = store_.list();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  // One unreadable password does not fail the list: the account is returned with its stored text
  // and the error is logged. A get for that same account returns the error instead.
  EXPECT_EQ(all->front().password, "__ENC__AAAA");
  EXPECT_TRUE(logs.has(base::log::Level::Error, "postwren_lib::infra::accounts",
                       "failed to decrypt account a: Path resolution failed: ciphertext too short"));
  auto one = store_.get("a");
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().message(), "Path resolution failed: ciphertext too short");
  // Saving the account back as listed keeps the stored text.
  ASSERT_TRUE(store_.upsert(all->front()));
  EXPECT_EQ(stored("a")["password"], "__ENC__AAAA");
}

TEST_F(AccountsTest, TheFileKeyCanDifferFromTheInnerId) {
  write_file(R"({"outer": {"id": "inner", "name": "n", "type": "t", "endpoint": "e", "username": "u",
                            "password": "plain", "enabled": false, "unknown": [1]}})");
  auto by_outer = store_.get("outer");
  ASSERT_TRUE(by_outer && *by_outer);
  EXPECT_EQ((*by_outer)->id, "inner");
  EXPECT_FALSE((*by_outer)->blog_id);
  // Lookup goes by the key in the file, so the inner id finds nothing yet.
  EXPECT_FALSE(*store_.get("inner"));
  EXPECT_EQ(store_.list()->front().id, "inner");
  ASSERT_TRUE(store_.upsert(**by_outer));
  // Upsert files the record under its own id, "inner", and leaves the "outer" entry alone, hence
  // two entries.
  EXPECT_EQ(store_.load()->size(), 2u);
  ASSERT_TRUE(store_.remove("outer"));
  EXPECT_EQ(store_.load()->count("inner"), 1u);
  // The "inner" entry was written from the struct, which has no place for unknown fields, so they
  // are not carried over.
  EXPECT_FALSE(stored("inner").contains("unknown"));
}

TEST_F(AccountsTest, AMalformedFileFailsEveryOperationAndIsLeftAlone) {
  struct Case {
    std::string text, error;
  };
  // Lines and columns count from 1. The duplicate is reported at column 22, the closing quote of
  // the second "id" key, and the missing field at column 93, the brace that closes the account.
  const Case cases[] = {
      {R"({"a": {"id": "a", "name": "n", "type": "t", "endpoint": "e", "username": "u", "password": ""}})",
       "JSON error: missing field `enabled` at line 1 column 93"},
      {R"({"a": {"id": "a", "id": "b"}})", "JSON error: duplicate field `id` at line 1 column 22"},
      {R"({"a": {"id": 1}})", "JSON error: invalid type: integer `1`, expected a string at line 1 column 14"},
      {R"([])", "JSON error: invalid type: sequence, expected a map at line 1 column 1"},
      {"{", "JSON error: EOF while parsing an object at line 1 column 1"},
  };
  for (const auto& c : cases) {
    write_file(c.text);
    EXPECT_EQ(store_.list().error().message(), c.error) << c.text;
    EXPECT_EQ(store_.get("a").error().message(), c.error);
    EXPECT_EQ(store_.upsert(account("b")).error().message(), c.error);
    EXPECT_EQ(store_.remove("a").error().message(), c.error);
    EXPECT_EQ(file_text(), c.text);
  }
  // All five passes save the same id "b", so they overwrite one entry instead of adding five.
  EXPECT_EQ(keychain_->size(), 1u) << "the password of the refused upsert was stored before the file was read";
}

TEST(CmsAccountJson, ObjectAndArrayForms) {
  // Reads from an already parsed value, so these messages carry no line or column, unlike those
  // for the file.
  auto read = [](std::string_view text) { return base::json::read_value<CmsAccount>(*base::json::parse_value(text)); };
  auto a = read(R"(["i", "n", "t", "e", "u", "p", null, true])");
  ASSERT_TRUE(a);
  EXPECT_EQ(
      *base::json::write_compact(to_value(*a)),
      R"({"id":"i","name":"n","type":"t","endpoint":"e","username":"u","password":"p","blogId":null,"enabled":true})");
  // The array form is positional and needs all eight fields. Here the last one, enabled, is
  // absent.
  EXPECT_EQ(read(R"(["i", "n", "t", "e", "u", "p", null])").error().message(),
            "invalid length 7, expected struct CmsAccount with 8 elements");
  EXPECT_EQ(read(R"(["i", "n", "t", "e", "u", "p", null, true, 1])").error().message(),
            "invalid length 9, expected fewer elements in array");
  EXPECT_EQ(read(R"({"id": "i", "name": "n", "type": "t", "endpoint": "e", "username": "u", "password": "p",
                     "enabled": "yes"})")
                .error()
                .message(),
            "invalid type: string \"yes\", expected a boolean");
  // The wrong type of name is reported although type and later required fields are missing too:
  // values are checked as they are met, absences afterwards.
  EXPECT_EQ(read(R"({"id": "i", "name": null})").error().message(), "invalid type: null, expected a string");
  auto last_wins = read(R"({"id": "i", "name": "a", "name": "b", "type": "", "endpoint": "", "username": "",
                            "password": "", "blogId": null, "enabled": false})");
  ASSERT_TRUE(last_wins);
  // Parsing into a value keeps the last of two equal keys, whereas reading the accounts file
  // refuses them.
  EXPECT_EQ(last_wins->name, "b");
  EXPECT_EQ(read("5").error().message(), "invalid type: integer `5`, expected struct CmsAccount");
}

TEST_F(AccountsTest, ReadersOnOtherThreadsNeverSeeAHalfDoneChange) {
  constexpr int kAccounts = 40;
  std::atomic<bool> writing{true};
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (writing) {
        // A reader that caught a partly written file would fail to parse it, and that failure is
        // counted here.
        if (!store_.list()) ++failures;
      }
    });
  }
  std::thread other_writer([&] {
    for (int i = 0; i < kAccounts; ++i) ASSERT_TRUE(store_.upsert(account("odd-" + std::to_string(i))));
  });
  for (int i = 0; i < kAccounts; ++i) ASSERT_TRUE(store_.upsert(account("even-" + std::to_string(i))));
  other_writer.join();
  // Cleared only after both writers have finished, so the readers overlap the writing. They are
  // joined before the count is checked, which makes it final.
  writing = false;
  for (auto& t : readers) t.join();
  EXPECT_EQ(failures, 0);
  // Each save reads the whole file and writes it back. If two saves interleaved, one would
  // overwrite the other's account and fewer than 80 would remain.
  EXPECT_EQ(store_.load()->size(), 2u * kAccounts) << "no change was lost";
}

}  // namespace
}  // namespace postwren::infra::accounts
