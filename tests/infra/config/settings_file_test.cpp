// settings.json: loading, migration on load, saving, and the secret members.
#include "infra/config/settings_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <limits>

#include "base/fs.hpp"
#include "base/json/text_writer.hpp"
#include "infra/paths.hpp"
#include "test_support/env.hpp"
#include "test_support/full_config.hpp"
#include "test_support/headless_app.hpp"
#include "test_support/held_keychain.hpp"
#include "test_support/log_capture.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::infra::config {
namespace {

using base::log::Level;
using platform::keychain::MemoryKeychain;
using platform::keychain::RefusingKeychain;

// Gives each test its own folder, environment and in-memory keychain. The order of the fields
// matters: settings_ is built from dir_ and keychain_, so both must be declared before it, which
// also means they are destroyed after it.
class SettingsFileTest : public ::testing::Test {
 protected:
  SettingsFileTest() {
    // Defaults depend on the environment: with this locale the default language is "de", whatever
    // machine runs the tests. Tests that compare with AppConfig{} need the same environment for
    // both sides.
    env_.set("LANGUAGE", nullptr).set("LC_ALL", "de_DE.UTF-8").set("WRENMARK_MASTER_KEY", "settings test seed");
  }

  std::filesystem::path file() const { return dir_.path() / "settings.json"; }
  // A failed assertion here leaves only this helper, not the test that called it; the checks that
  // follow in the test then fail on the file's content.
  void write_file(std::string_view text) { ASSERT_TRUE(base::fs::write_atomic(file(), text, 0600)); }
  // A missing file gives a marker text, so a comparison fails with a readable difference.
  std::string file_text() const { return base::fs::read_file(file()).value_or("<no file>"); }
  // Members in the order of the file.
  base::json::Value file_json() const { return base::json::Value::parse(file_text()); }

  // Writes the text and loads it with the shared settings_. "<loaded>" stands for an unexpected
  // success and cannot equal a real message.
  std::string load_error(std::string_view text) {
    write_file(text);
    auto r = settings_.load_or_default();
    return r ? "<loaded>" : r.error().message();
  }

  test_support::TempDir dir_;
  test_support::ScopedEnv env_;
  std::shared_ptr<MemoryKeychain> keychain_ = std::make_shared<MemoryKeychain>();
  SettingsFile settings_{dir_.path(), *keychain_};
};

// Points at a folder that does not exist. Loading must succeed with the defaults and must not
// create the folder or the file; that is left to the first save.
TEST_F(SettingsFileTest, NoFileGivesTheDefaultsAndCreatesNothing) {
  auto cfg = SettingsFile(dir_.path() / "not-yet", *keychain_).load_or_default();
  ASSERT_TRUE(cfg) << cfg.error().message();
  EXPECT_EQ(*cfg, AppConfig{});
  EXPECT_EQ(cfg->version, 8);
  EXPECT_EQ(cfg->language, "de");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "not-yet"));
}

TEST_F(SettingsFileTest, TheApplicationHandleLeadsToTheApplicationDataFolder) {
  test_support::HeadlessApp app;
  AppConfig cfg;
  cfg.history_limit = 7;
  // The data folder comes from the application handle, and save must put the file directly inside
  // it, under the name the fixture uses too.
  SettingsFile settings(*paths::app_data_dir(app.handle()), *keychain_);
  ASSERT_TRUE(settings.save(cfg));
  EXPECT_TRUE(std::filesystem::exists(app.data_dir() / "settings.json"));
  EXPECT_EQ(settings.load_or_default()->history_limit, 7u);
}

// A missing version counts as the current one, so "{}" is not migrated. A newer version is
// accepted as it is and is not lowered to 8. Spacing and unknown keys survive, because nothing is
// written back.
TEST_F(SettingsFileTest, ACurrentFileIsLeftAsItIs) {
  for (std::string text :
       {"{}", R"({"version": 8, "unknown": {"x": [1]}})", R"({ "language" : "fr" })", R"({"version": 9})"}) {
    write_file(text);
    auto cfg = settings_.load_or_default();
    ASSERT_TRUE(cfg) << text;
    EXPECT_EQ(file_text(), text) << "not rewritten at start-up";
  }
  // The file still holds the last text of the loop, which has version 9 and no language, so the
  // language falls back to that of the environment.
  EXPECT_EQ(settings_.load_or_default()->version, 9);
  EXPECT_EQ(settings_.load_or_default()->language, "de");
}

// Migration writes the file from the record, not from the old text, so unknown keys are lost and
// missing members appear with their defaults. The empty list view becomes "list" because the
// version is below 4.
TEST_F(SettingsFileTest, AnOlderFileIsMigratedAndRewrittenWhole) {
  write_file(R"({"version": 3, "unknown": true, "editor": {"article_list_view": ""}})");
  test_support::ScopedLogCapture logs;
  auto cfg = settings_.load_or_default();
  ASSERT_TRUE(cfg) << cfg.error().message();
  EXPECT_EQ(cfg->version, 8);
  EXPECT_EQ(cfg->editor.article_list_view, "list");
  EXPECT_TRUE(logs.has(Level::Info, "postwren_lib::infra::migrations", "migrating app config from version 3 to 8"));

  const auto saved = file_json();
  std::vector<std::string> keys;
  for (const auto& [key, value] : saved.items()) keys.push_back(key);
  // Both the names and their order are fixed. Order counts because the array form reads members by
  // position. The list has 20 of the 21 members, as absent drafts are left out.
  const std::vector<std::string> expected{"version",
                                          "workspace_dir",
                                          "chrome_path",
                                          "chrome_user_data_dir",
                                          "chrome_headless",
                                          "browser_engine",
                                          "language",
                                          "sync_concurrency",
                                          "history_limit",
                                          "disabled_platforms",
                                          "platform_auth_check_interval",
                                          "platform_auth_last_checked_at",
                                          "platform_auth_cache",
                                          "editor",
                                          "image_bed",
                                          "ai",
                                          "workspace_sync",
                                          "ui_theme",
                                          "bridge",
                                          "platformPublish"};
  EXPECT_EQ(keys, expected) << "every member but the absent drafts, the unknown key gone";
  EXPECT_EQ(saved["version"], 8);

  // The mask drops the file type bits and keeps the permissions. Access must stay with the owner
  // alone after the rewrite, since the file can hold secrets in encrypted form.
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The next start finds version 8 and leaves the file alone.
  const std::string text = file_text();
  ASSERT_TRUE(settings_.load_or_default());
  EXPECT_EQ(file_text(), text);
}

// Checks the layout by fragments: two spaces per level, empty containers on one line and no line
// break after the last brace. Each fragment starts with a line break, so it cannot match in the
// middle of a line.
TEST_F(SettingsFileTest, PrettyLayout) {
  AppConfig cfg;
  cfg.language = "日本";
  ASSERT_TRUE(settings_.save(cfg));
  const std::string text = file_text();
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 8,\n  \"workspace_dir\": null,\n"));
  EXPECT_NE(text.find("\n  \"language\": \"日本\",\n"), std::string::npos) << "text outside ASCII is not escaped";
  EXPECT_NE(text.find("\n  \"disabled_platforms\": [],\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"platform_auth_cache\": {},\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"editor\": {\n    \"view_mode\": \"split\",\n"), std::string::npos);
  EXPECT_NE(text.find("\n    \"temperature\": 1.0,\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n  \"platformPublish\": {}\n}"));
}

// The comparison is with the plain record, so it also covers the secrets, which leave for the
// keychain on save and must be put back on load.
TEST_F(SettingsFileTest, EveryMemberSurvivesASaveAndALoad) {
  const AppConfig cfg = test_support::full_config();
  ASSERT_TRUE(settings_.save(cfg));
  auto loaded = settings_.load_or_default();
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(*loaded, cfg);
}

// The file exactly as saved, every member present, secrets replaced by the keychain
// marker. After a deliberate change of the layout, run the test once with
// POSTWREN_UPDATE_GOLDEN=1 to rewrite the golden file, and review its diff.
TEST_F(SettingsFileTest, TheStoredLayoutOfEveryMember) {
  // Round trips cannot notice a key renamed in both reader and writer, yet that would make files
  // already on disk unreadable in part. Comparing with a fixed text does notice it.
  ASSERT_TRUE(settings_.save(test_support::full_config()));
  const std::filesystem::path golden = POSTWREN_SETTINGS_GOLDEN;
  // With the variable set, the golden file is replaced first, so the comparison below passes in
  // that run and proves nothing about the layout.
  if (std::getenv("POSTWREN_UPDATE_GOLDEN")) {
    ASSERT_TRUE(base::fs::write_atomic(golden, file_text(), 0644));
  }
  EXPECT_EQ(file_text(), base::fs::read_file(golden).value_or("<no golden file>"));
}

// Optional members differ when absent: workspace_dir is written as null, while the drafts key is
// left out altogether. Both read back as absent.
TEST_F(SettingsFileTest, NullsMeanAbsentForOptionalMembers) {
  write_file(R"({"workspace_dir": null, "platformAiDrafts": null, "platform_auth_last_checked_at": null})");
  auto cfg = settings_.load_or_default();
  ASSERT_TRUE(cfg);
  EXPECT_FALSE(cfg->workspace_dir);
  EXPECT_FALSE(cfg->platform_ai_drafts);
  ASSERT_TRUE(settings_.save(*cfg));
  EXPECT_TRUE(file_json()["workspace_dir"].is_null());
  EXPECT_FALSE(file_json().contains("platformAiDrafts"));
  // An empty object is a present value, so the key has to appear in the file again.
  cfg->platform_ai_drafts = base::json::Value::object();
  ASSERT_TRUE(settings_.save(*cfg));
  EXPECT_EQ(file_json()["platformAiDrafts"], base::json::Value::object());
}

// A missing section takes the whole default record, whereas a present one falls back key by key.
// The image bed is missing here and keeps "master"; workspace_sync is present without the key and
// so has no branch.
TEST_F(SettingsFileTest, MissingSectionsTakeTheirDefaultRecords) {
  write_file(R"({"bridge": {}, "workspace_sync": {"provider": "github"}})");
  auto cfg = settings_.load_or_default();
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->bridge, BridgeConfig{});
  EXPECT_EQ(cfg->image_bed, ImageBedConfig{});
  EXPECT_EQ(cfg->image_bed.github_branch, "master");
  EXPECT_FALSE(cfg->workspace_sync.github_branch) << "a key missing from a present section";
  EXPECT_EQ(cfg->ui_theme.theme, "serene");
}

// The whole file may be an array too. The three elements are version, workspace_dir and
// chrome_path in the order of the stored members; the rest take defaults, and version 5 is
// migrated like that of an object.
TEST_F(SettingsFileTest, TheArrayFormTakesLeadingMembers) {
  write_file(R"([5, "/w", null])");
  auto cfg = settings_.load_or_default();
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->version, 8) << "migrated from 5";
  EXPECT_EQ(cfg->workspace_dir, std::filesystem::path("/w"));
  EXPECT_FALSE(cfg->chrome_path);
  EXPECT_EQ(cfg->history_limit, 100u);
}

// Each error keeps its position and gains a prefix for its kind. Text that is not valid UTF-8 is
// reported as an IO error, not a JSON one. A byte order mark is not skipped, and an empty file is
// an error, not a set of defaults.
TEST_F(SettingsFileTest, BadFilesFailTheLoadAndStayUntouched) {
  struct Case {
    std::string text, error;
  };
  const Case cases[] = {
      {R"({"language": null})", "JSON error: invalid type: null, expected a string at line 1 column 17"},
      {R"({"history_limit": -1})", "JSON error: invalid value: integer `-1`, expected u64 at line 1 column 20"},
      {R"({"sync_concurrency": 4294967296})",
       "JSON error: invalid value: integer `4294967296`, expected u32 at line 1 column 31"},
      {"{\n  \"version\": 8,\n  \"version\": 8\n}", "JSON error: duplicate field `version` at line 3 column 11"},
      {R"({"browser_engine": "Chrome"})",
       "JSON error: unknown variant `Chrome`, expected one of `auto`, `chrome`, `edge` at line 1 column 27"},
      {R"({"image_bed": null})", "JSON error: invalid type: null, expected struct ImageBedConfig at line 1 column 18"},
      {R"({"platform_auth_cache": {"zhihu": {}}})", "JSON error: missing field `isAuthenticated` at line 1 column 36"},
      {R"("settings")", "JSON error: invalid type: string \"settings\", expected struct AppConfig at line 1 column 10"},
      {"{} x", "JSON error: trailing characters at line 1 column 4"},
      {"", "JSON error: EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "JSON error: expected value at line 1 column 1"},
      {"{\"language\": \"\xFF\"}", "IO error: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    // The file must survive a refused load so that the user's text is still there to be repaired;
    // replacing it with defaults would lose it.
    EXPECT_EQ(load_error(c.text), c.error) << c.text;
    EXPECT_EQ(file_text(), c.text) << "the file is never changed by a failed load";
  }
  // Every member in order, then one element more.
  const base::json::Value defaults = to_value(AppConfig{});
  base::json::Value members = base::json::Value::array();
  // Default values in stored order give 20 elements, because the absent drafts are not written.
  // The null for the drafts makes 21, and one more makes the 22 of the message.
  for (const auto& [key, value] : defaults.items()) members.push_back(value);
  members.push_back(nullptr);  // platformAiDrafts
  members.push_back(1);
  // 63 characters are the 12 of "JSON error: " and the 51 of the message without its position.
  EXPECT_EQ(load_error(*base::json::write_compact(members)).substr(0, 63),
            "JSON error: invalid length 22, expected fewer elements in array");
}

// Only a missing file gives the defaults. Something else under the same name must be an error, or
// a later save would try to replace it.
TEST_F(SettingsFileTest, AnUnreadableFileIsAnIoError) {
  std::filesystem::create_directory(file());
  auto r = settings_.load_or_default();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "IO error: Is a directory");
  // A FIFO is refused at once, not waited on.
  std::filesystem::remove(file());
  // Opening a FIFO for reading normally blocks until a writer appears, so without the refusal this
  // test, or a start of the application, would hang.
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  r = settings_.load_or_default();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "IO error: not a regular file");
}

// A record the reader would refuse on the next start (a float beyond its range is
// written as null) is never put in place.
TEST_F(SettingsFileTest, AFileTheReaderWouldRefuseIsNeverSaved) {
  AppConfig cfg;
  ASSERT_TRUE(settings_.save(cfg));
  const std::string before = file_text();
  // Infinity has no JSON form and becomes null, which the reader refuses for an f32. The save must
  // find this out before it replaces the file, or the next load would fail.
  cfg.ai.temperature = std::numeric_limits<float>::infinity();
  auto r = settings_.save(cfg);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("JSON error: invalid type: null, expected f32 at line "))
      << r.error().message();
  EXPECT_EQ(file_text(), before);
  EXPECT_TRUE(settings_.load_or_default());
}

TEST_F(SettingsFileTest, AFailedSaveLeavesThePreviousFile) {
  AppConfig cfg;
  ASSERT_TRUE(settings_.save(cfg));
  const std::string before = file_text();
  // A path may hold any bytes on Linux, but JSON text must be valid UTF-8. The save fails instead
  // of writing an altered path, and the earlier file stays.
  cfg.workspace_dir = std::filesystem::path("/home/\xFF");
  auto r = settings_.save(cfg);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "JSON error: path contains invalid UTF-8 characters");
  EXPECT_EQ(file_text(), before);

  // The folder cannot be made: a file stands where it should be.
  auto blocked = dir_.path() / "blocked";
  ASSERT_TRUE(base::fs::write_atomic(blocked, "x", 0600));
  // The folder "app" would have to be made inside a regular file, which cannot work, so the save
  // reports an error of kind Io.
  auto io = SettingsFile(blocked / "app", *keychain_).save(AppConfig{});
  ASSERT_FALSE(io);
  EXPECT_EQ(io.error().kind(), AppError::Kind::Io);
  // A save replaces the file whole and leaves no temporary file behind.
  ASSERT_TRUE(settings_.save(AppConfig{}));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order, so the names are sorted before they are compared. A
  // leftover temporary file would show up as a third name.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"blocked", "settings.json"}));
}

// ---- secret members ----

AppConfig with_secrets() {
  AppConfig cfg;
  cfg.bridge.token = "bridge token";
  cfg.workspace_sync.github_token = "sync token";
  cfg.ai.api_key = "ai key";
  cfg.image_bed.github_token = "image token";
  cfg.image_bed.alioss_access_key_secret = "oss secret";
  cfg.image_bed.cos_secret_key = "cos secret";
  cfg.image_bed.r2_secret_key = "r2 secret";
  return cfg;
}

// Picks the same seven members, in the same order, as they stand in the file. A new secret member
// has to be added here and in with_secrets, or these tests will not cover it.
std::vector<std::string> stored_secrets(const base::json::Value& file) {
  return {file["bridge"]["token"],
          file["workspace_sync"]["github_token"],
          file["ai"]["api_key"],
          file["image_bed"]["github_token"],
          file["image_bed"]["alioss_access_key_secret"],
          file["image_bed"]["cos_secret_key"],
          file["image_bed"]["r2_secret_key"]};
}

// Each secret gets its own keychain item, named "settings:" plus its path in the file, and the
// file keeps only a marker. The names must stay stable: a renamed item could not be found by a
// file that already holds the marker.
TEST_F(SettingsFileTest, SecretsGoToKeychainItemsOfTheirOwn) {
  const AppConfig cfg = with_secrets();
  ASSERT_TRUE(settings_.save(cfg));
  EXPECT_EQ(cfg, with_secrets()) << "the record keeps its plain values";
  for (const auto& stored : stored_secrets(file_json())) EXPECT_EQ(stored, "__KEYRING__");
  EXPECT_EQ(keychain_->size(), 7u);
  EXPECT_EQ(*keychain_->get_password("postwren", "settings:bridge.token"), "bridge token");
  EXPECT_EQ(*keychain_->get_password("postwren", "settings:image_bed.r2_secret_key"), "r2 secret");
  for (std::string plain : {"bridge token", "sync token", "ai key", "image token", "oss secret", "r2 secret"}) {
    EXPECT_EQ(file_text().find(plain), std::string::npos) << plain;
  }
  // The record equals the original only if each marker was replaced by the text from its own item.
  EXPECT_EQ(*settings_.load_or_default(), cfg);
}

// When the keychain refuses, saving still succeeds: the secret is encrypted into the file,
// recognisable by its prefix, and a warning names the member. Loading tells the two stored forms
// apart by their prefix, so it works with the same refusing keychain.
TEST_F(SettingsFileTest, RefusedSecretsAreEncryptedInTheFile) {
  RefusingKeychain refusing;
  SettingsFile settings(dir_.path(), refusing);
  test_support::ScopedLogCapture logs;
  const AppConfig cfg = with_secrets();
  ASSERT_TRUE(settings.save(cfg));
  for (const auto& stored : stored_secrets(file_json())) EXPECT_TRUE(stored.starts_with("__ENC__")) << stored;
  EXPECT_TRUE(logs.has(Level::Warn, "postwren_lib::infra::crypto",
                       "keyring store failed for ai.api_key: keychain refused the request, falling back to AES-GCM"));
  EXPECT_EQ(*settings.load_or_default(), cfg);
}

// There is nothing to protect in an empty or absent secret, so neither a marker nor a keychain
// item is made. The two remain distinct in the file, as "" and null.
TEST_F(SettingsFileTest, EmptySecretsAreWrittenEmpty) {
  AppConfig cfg;
  cfg.bridge.token = "";
  ASSERT_TRUE(settings_.save(cfg));
  EXPECT_EQ(file_json()["bridge"]["token"], "");
  EXPECT_TRUE(file_json()["workspace_sync"]["github_token"].is_null());
  EXPECT_EQ(keychain_->size(), 0u);
}

// A value without either marker is taken as plain text when loaded. The next save treats it like
// any other secret, so such files need no migration step of their own.
TEST_F(SettingsFileTest, PlainSecretsFromOlderFilesAreProtectedOnTheNextSave) {
  write_file(R"({"workspace_sync": {"github_token": "ghp_plain"}, "image_bed": {"r2_secret_key": "r2 plain"}})");
  auto cfg = settings_.load_or_default();
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->workspace_sync.github_token, "ghp_plain");
  ASSERT_TRUE(settings_.save(*cfg));
  EXPECT_EQ(file_json()["workspace_sync"]["github_token"], "__KEYRING__");
  EXPECT_EQ(file_json()["image_bed"]["r2_secret_key"], "__KEYRING__");
}

// One lost secret must not block the whole settings file. The load succeeds, logs an error per
// secret and leaves the stored form in the record.
TEST_F(SettingsFileTest, ASecretThatCannotBeRevealedIsKeptAsStored) {
  write_file(R"({"image_bed": {"alioss_access_key_secret": "__KEYRING__"}, "ai": {"api_key": "__ENC__AAAA"}})");
  test_support::ScopedLogCapture logs;
  auto cfg = settings_.load_or_default();
  ASSERT_TRUE(cfg) << cfg.error().message();
  EXPECT_EQ(cfg->image_bed.alioss_access_key_secret, "__KEYRING__");
  EXPECT_EQ(cfg->ai.api_key, "__ENC__AAAA");
  EXPECT_TRUE(logs.has(Level::Error, "postwren_lib::infra::config",
                       "failed to reveal settings secret image_bed.alioss_access_key_secret: Path resolution failed: "
                       "keyring read failed: no matching entry found in the keychain"));
  EXPECT_TRUE(logs.has(Level::Error, "postwren_lib::infra::config",
                       "failed to reveal settings secret ai.api_key: Path resolution failed: ciphertext too short"));
  // The kept text is recognised on save and written back unchanged. Were it taken for a new
  // secret, the marker itself would go to the keychain and the stored form would be overwritten,
  // which the two lookups below rule out.
  ASSERT_TRUE(settings_.save(*cfg));
  EXPECT_EQ(file_json()["image_bed"]["alioss_access_key_secret"], "__KEYRING__");
  EXPECT_EQ(file_json()["ai"]["api_key"], "__ENC__AAAA");
  EXPECT_FALSE(keychain_->get_password("postwren", "settings:image_bed.alioss_access_key_secret"));
  EXPECT_FALSE(keychain_->get_password("postwren", "settings:ai.api_key"));
}

// Each keychain call may take seconds: a save asks it only for secrets that changed.
TEST_F(SettingsFileTest, OnlySecretsThatChangedGoToTheKeychain) {
  // Counts the writes to the keychain. Over the test the count goes 1 for the default token, 2 for
  // the first API key and 3 for its replacement, with the saves in between adding nothing.
  test_support::HeldKeychain counting;
  SettingsFile settings(dir_.path(), counting);
  // At start-up the default bridge token, which has no stored form yet, is stored.
  auto cfg = settings.load_or_default();
  ASSERT_TRUE(cfg);
  EXPECT_EQ(counting.writes(), 1u);
  // Storing the token at start-up does not create the file; its marker is first seen after the
  // save below.
  EXPECT_FALSE(std::filesystem::exists(file()));
  ASSERT_TRUE(settings.save(*cfg));
  cfg->workspace_dir = "/w";
  ASSERT_TRUE(settings.save(*cfg));
  EXPECT_EQ(counting.writes(), 1u);
  EXPECT_EQ(file_json()["bridge"]["token"], "__KEYRING__");

  cfg->ai.api_key = "ai key";
  // Stores changed secrets without saving the file. The save that follows finds them already
  // stored, so the slow keychain calls can be made ahead of it.
  ASSERT_TRUE(settings.store_secrets(*cfg));
  EXPECT_EQ(counting.writes(), 2u);
  ASSERT_TRUE(settings.save(*cfg));
  SettingsFile copy = settings;  // copies share what the file holds
  ASSERT_TRUE(copy.save(*cfg));
  EXPECT_EQ(counting.writes(), 2u);
  cfg->ai.api_key = "another key";
  ASSERT_TRUE(settings.save(*cfg));
  EXPECT_EQ(counting.writes(), 3u);
  EXPECT_EQ(*counting.get_password("postwren", "settings:ai.api_key"), "another key");

  // The next start knows them from the file.
  SettingsFile next_start(dir_.path(), counting);
  auto loaded = next_start.load_or_default();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, *cfg);
  ASSERT_TRUE(next_start.save(*loaded));
  EXPECT_EQ(counting.writes(), 3u);
}

TEST_F(SettingsFileTest, AnEncryptedSecretIsWrittenBackAsItWasUntilItChanges) {
  RefusingKeychain refusing;
  SettingsFile settings(dir_.path(), refusing);
  AppConfig cfg = with_secrets();
  ASSERT_TRUE(settings.save(cfg));
  const std::string first = file_text();
  EXPECT_NE(first.find("__ENC__"), std::string::npos);
  ASSERT_TRUE(settings.save(cfg));
  // The encrypted text must come back byte for byte when nothing has changed, so an unrelated save
  // leaves the stored secrets alone.
  EXPECT_EQ(file_text(), first);
  cfg.ai.api_key = "new ai key";
  ASSERT_TRUE(settings.save(cfg));
  // Only the changed key gets a new stored form; the bridge token keeps its old one, which shows
  // that secrets are tracked one by one.
  EXPECT_NE(file_json()["ai"]["api_key"], base::json::Value::parse(first)["ai"]["api_key"]);
  EXPECT_EQ(file_json()["bridge"]["token"], base::json::Value::parse(first)["bridge"]["token"]);
  // A new object has nothing but the file to work from, and the refusing keychain cannot help, so
  // the old and the new encrypted text must both be readable on their own.
  EXPECT_EQ(*SettingsFile(dir_.path(), refusing).load_or_default(), cfg);
}

}  // namespace
}  // namespace postwren::infra::config
