/*
 * Checks how an account password becomes its stored form and is read back. A keychain that accepts
 * the password leaves the marker __KEYRING__ as stored text; one that refuses leads to __ENC__
 * followed by the base64 of an AES-GCM message, and text in neither form reads back unchanged. The
 * same functions run against an in-memory keychain and a refusing one. The fallback key depends on
 * an environment variable that the fixture sets before a test body runs, and captured logs show
 * when the fallback was taken.
 */
#include "infra/crypto.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "base/base64.hpp"
#include "base/digest.hpp"
#include "postwren/build_settings.hpp"
#include "test_support/env.hpp"
#include "test_support/log_capture.hpp"

namespace postwren::infra::crypto {
namespace {

using base::log::Level;
using platform::keychain::MemoryKeychain;
using platform::keychain::RefusingKeychain;

constexpr std::string_view kTarget = "postwren_lib::infra::crypto";

// GoogleTest builds a new fixture for each test, so the seed is "test seed" again even after a
// test that changed it.
class CryptoTest : public ::testing::Test {
 protected:
  CryptoTest() { env_.set("WRENMARK_MASTER_KEY", "test seed"); }

  test_support::ScopedEnv env_;
  test_support::ScopedLogCapture logs_;
};

// A success becomes a visible "<ok: ...>" text, so comparing it with an expected error fails with
// the value shown instead of reading an error that is not there.
std::string error_of(const AppResult<std::string>& r) { return r ? "<ok: " + *r + ">" : r.error().message(); }

TEST_F(CryptoTest, EmptyPasswordsStayEmptyWithoutTouchingTheKeychain) {
  MemoryKeychain keychain;
  EXPECT_EQ(*encrypt_secret(keychain, "a", ""), "");
  EXPECT_EQ(*decrypt_secret(keychain, "a", ""), "");
  EXPECT_EQ(keychain.size(), 0u);
}

TEST_F(CryptoTest, TheKeychainHoldsThePasswordWhenItAccepts) {
  MemoryKeychain keychain;
  EXPECT_EQ(*encrypt_secret(keychain, "blog-1", "s3cret"), "__KEYRING__");
  // Looking into the keychain directly shows that it holds the secret itself under the prefixed
  // account name, while the caller gets the bare marker.
  EXPECT_EQ(*keychain.get_password("postwren", "cms:blog-1"), "s3cret");
  EXPECT_EQ(*decrypt_secret(keychain, "blog-1", "__KEYRING__"), "s3cret");

  delete_secret(keychain, "blog-1");
  EXPECT_EQ(keychain.size(), 0u);
  EXPECT_EQ(error_of(decrypt_secret(keychain, "blog-1", "__KEYRING__")),
            "Path resolution failed: keyring read failed: no matching entry found in the keychain");
  // The entry is already gone, so this second call has nothing to remove and leaves a debug line
  // in the log.
  delete_secret(keychain, "blog-1");
  EXPECT_TRUE(
      logs_.has(Level::Debug, kTarget, "keyring delete skipped for blog-1: no matching entry found in the keychain"));
}

TEST_F(CryptoTest, ARefusedPasswordIsEncryptedWithTheFallbackKey) {
  RefusingKeychain keychain;
  auto first = encrypt_secret(keychain, "blog-1", "pässword");
  auto second = encrypt_secret(keychain, "blog-1", "pässword");
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->starts_with("__ENC__"));
  EXPECT_NE(*first, *second) << "every encryption draws a new nonce";
  // Nonce, ciphertext of the UTF-8 bytes, tag.
  auto raw = base::base64::decode(first->substr(7));
  ASSERT_TRUE(raw);
  // The 7 characters cut off above are the __ENC__ prefix. "pässword" is 9 bytes because ä takes
  // two, so the message is 12 + 9 + 16 = 37 bytes.
  EXPECT_EQ(raw->size(), 12 + std::string("pässword").size() + 16);
  EXPECT_EQ(*decrypt_secret(keychain, "blog-1", *first), "pässword");
  EXPECT_EQ(*decrypt_secret(keychain, "other-account", *second), "pässword")
      << "the key does not depend on the account";
  EXPECT_TRUE(logs_.has(Level::Warn, kTarget,
                        "keyring store failed for blog-1: keychain refused the request, falling back to AES-GCM"));
  // The marker carries no ciphertext that the fallback key could open, so here the refusal comes
  // back as an error.
  EXPECT_EQ(error_of(decrypt_secret(keychain, "blog-1", "__KEYRING__")),
            "Path resolution failed: keyring read failed: keychain refused the request");
}

TEST_F(CryptoTest, BrokenEncryptedFormsFailWithTheirOwnTexts) {
  RefusingKeychain keychain;
  auto good = *encrypt_secret(keychain, "a", "password");
  std::string tampered = good;
  // Index 12 is the sixth base64 character after the prefix and lies within the nonce. A and B
  // both keep the base64 well formed, so the failure comes from authentication, not from decoding.
  tampered[12] = tampered[12] == 'A' ? 'B' : 'A';
  auto not_utf8 = *encrypt_secret(keychain, "a", "\xFF\xFE");

  struct Case {
    std::string stored, error;
  };
  // Zero and 11 bytes cannot hold the 12-byte nonce; exactly 12 pass the length check but leave no
  // tag to verify. Offsets in the base64 errors count from after the prefix, so the space in "a
  // b=" is at offset 1.
  const Case cases[] = {
      {"__ENC__", "Path resolution failed: ciphertext too short"},
      {"__ENC__" + base::base64::encode("12345678901"), "Path resolution failed: ciphertext too short"},
      {"__ENC__" + base::base64::encode("123456789012"),
       "Path resolution failed: decrypt failed: authentication failed"},
      {"__ENC__abc", "Path resolution failed: bad ciphertext: Invalid padding"},
      {"__ENC__a b=", "Path resolution failed: bad ciphertext: Invalid symbol 32, offset 1."},
      {tampered, "Path resolution failed: decrypt failed: authentication failed"},
      {not_utf8, "Path resolution failed: invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(decrypt_secret(keychain, "a", c.stored)), c.error) << c.stored;
}

TEST_F(CryptoTest, OtherTextIsAPlainPassword) {
  RefusingKeychain keychain;
  // Near misses: the keyring marker must match in full, and the __ENC__ prefix must match in case
  // and stand at the very start.
  for (std::string plain : {"hunter2", "__KEYRING__x", "__ENc__abc", " __ENC__"}) {
    EXPECT_EQ(*decrypt_secret(keychain, "a", plain), plain);
  }
  EXPECT_TRUE(is_protected_form("__KEYRING__"));
  EXPECT_TRUE(is_protected_form("__ENC__"));
  EXPECT_FALSE(is_protected_form("__KEYRING__ "));
}

TEST_F(CryptoTest, AValueReadsBackOnlyUnderTheSeedItWasWrittenWith) {
  RefusingKeychain keychain;
  auto stored = *encrypt_secret(keychain, "a", "password");
  // The key follows the variable as it is at the time of the call, so a changed seed takes effect
  // at once.
  env_.set("WRENMARK_MASTER_KEY", "another seed");
  EXPECT_EQ(error_of(decrypt_secret(keychain, "a", stored)),
            "Path resolution failed: decrypt failed: authentication failed");
  env_.set("WRENMARK_MASTER_KEY", "test seed");
  EXPECT_EQ(*decrypt_secret(keychain, "a", stored), "password");
}

// Rebuilds the expected key on its own: SHA-256 over the seed followed by the salt, whose 32-byte
// digest fills the key exactly.
std::array<unsigned char, 32> key_of(std::string seed) {
  auto digest = base::digest::sha256_raw(seed + std::string(build::kFallbackKeySalt));
  std::array<unsigned char, 32> key{};
  std::memcpy(key.data(), digest.data(), key.size());
  return key;
}

TEST_F(CryptoTest, TheFallbackKeySeedIsTheVariableElseTheProgramPath) {
  EXPECT_EQ(build::kFallbackKeySalt.size(), 8u);
  EXPECT_EQ(build::kFallbackKeySeed.size(), 21u);
  EXPECT_EQ(fallback_master_key(), key_of("test seed"));
  env_.set("WRENMARK_MASTER_KEY", "");
  EXPECT_EQ(fallback_master_key(), key_of(""));
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  // A value that is not valid Unicode is passed over like a missing one, and the path of the
  // running executable becomes the seed.
  env_.set("WRENMARK_MASTER_KEY", "\xFF not unicode");
  EXPECT_EQ(fallback_master_key(), key_of(exe));
  env_.set("WRENMARK_MASTER_KEY", nullptr);
  EXPECT_EQ(fallback_master_key(), key_of(exe));
}

TEST_F(CryptoTest, TheKeychainItemIsNamedAfterTheAccount) {
  EXPECT_EQ(keyring_entry("blog-1")->account, "cms:blog-1");
  EXPECT_EQ(keyring_entry("blog-1")->service, "postwren");
  // An id that only fits without the prefix names the item by itself.
  const std::string long_id(platform::keychain::kMaxNameBytes - 2, 'x');
  // The id is two bytes under the limit and "cms:" adds four, so the prefixed name would be two
  // bytes too long.
  EXPECT_EQ(keyring_entry(long_id)->account, long_id);
  // Neither name can be formed: the keychain counts as refused.
  const std::string with_nul("a\0b", 3);
  EXPECT_FALSE(keyring_entry(with_nul));
  MemoryKeychain keychain;
  // This keychain would accept a password, so the __ENC__ result comes from the name that could
  // not be formed.
  auto stored = encrypt_secret(keychain, with_nul, "password");
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->starts_with("__ENC__"));
  EXPECT_EQ(keychain.size(), 0u);
  EXPECT_EQ(error_of(decrypt_secret(keychain, with_nul, "__KEYRING__")),
            "Path resolution failed: keyring read failed: keychain account name is not valid UTF-8 text");
}

}  // namespace
}  // namespace postwren::infra::crypto
