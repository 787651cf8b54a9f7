// The keychain: passwords kept by the desktop session for a service and an account
// name. Every operation fails with a text instead of waiting on the user; callers
// fall back to their own protection when the keychain refuses.
//
// Thread rules: a store may be used from any thread; each call blocks its caller for
// at most the store's time limit.
#pragma once

#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace postwren::platform::keychain {

class Keychain {
 public:
  virtual ~Keychain() = default;

  // Creates the item or replaces its password.
  virtual std::expected<void, std::string> set_password(std::string_view service, std::string_view account,
                                                        std::string_view password) = 0;
  // The item's password; a missing item is an error ("no matching entry found in the keychain").
  virtual std::expected<std::string, std::string> get_password(std::string_view service, std::string_view account) = 0;
  // Removes the item; a missing item is an error, as for get_password.
  virtual std::expected<void, std::string> delete_password(std::string_view service, std::string_view account) = 0;
};

// The text of a lookup or delete that finds no item.
inline constexpr std::string_view kNoEntryMessage = "no matching entry found in the keychain";

// Whether the keychain can form an item with these names: both non-empty, valid UTF-8
// without NUL, and at most kMaxNameBytes bytes long. Every store applies this rule.
inline constexpr std::size_t kMaxNameBytes = 1024;
std::expected<void, std::string> validate_item(std::string_view service, std::string_view account);

// The desktop session's Secret Service (libsecret). Without a session bus every call
// fails at once; a locked keychain fails instead of prompting; a bus or service that
// does not answer within `timeout` fails the call.
std::shared_ptr<Keychain> make_secret_service(std::chrono::milliseconds timeout = std::chrono::seconds(3));

// Keeps passwords in memory (tests).
class MemoryKeychain : public Keychain {
 public:
  std::expected<void, std::string> set_password(std::string_view service, std::string_view account,
                                                std::string_view password) override;
  std::expected<std::string, std::string> get_password(std::string_view service, std::string_view account) override;
  std::expected<void, std::string> delete_password(std::string_view service, std::string_view account) override;

  // Number of items held.
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
};

// Refuses every operation (tests of the fallback paths).
class RefusingKeychain : public Keychain {
 public:
  static constexpr std::string_view kMessage = "keychain refused the request";

  std::expected<void, std::string> set_password(std::string_view, std::string_view, std::string_view) override;
  std::expected<std::string, std::string> get_password(std::string_view, std::string_view) override;
  std::expected<void, std::string> delete_password(std::string_view, std::string_view) override;
};

}  // namespace postwren::platform::keychain
