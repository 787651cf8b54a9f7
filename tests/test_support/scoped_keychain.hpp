// Replaces the keychain store for one test.
#pragma once

#include <memory>

#include "platform/keychain.hpp"

namespace postwren::test_support {

// Makes `store` the keychain in use for one scope and puts the previous one back.
class ScopedKeychain {
 public:
  explicit ScopedKeychain(std::shared_ptr<platform::keychain::Keychain> store)
      : previous_(platform::keychain::replace(std::move(store))) {}
  ~ScopedKeychain() { platform::keychain::replace(std::move(previous_)); }
  ScopedKeychain(const ScopedKeychain&) = delete;
  ScopedKeychain& operator=(const ScopedKeychain&) = delete;

 private:
  std::shared_ptr<platform::keychain::Keychain> previous_;
};

}  // namespace postwren::test_support
