// A keychain that keeps its items in memory and can be held: while it is held, every
// call waits until it is released, as a keychain does that takes its whole time limit
// over each call. It counts the writes it is asked for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/keychain.hpp"

namespace postwren::test_support {

class HeldKeychain : public platform::keychain::Keychain {
 public:
  // Later calls wait until `release`.
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  // Whether a call came to wait within `limit`.
  bool wait_for_caller(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return waiting_ > 0; });
  }
  std::size_t writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }

  std::expected<void, std::string> set_password(std::string_view service, std::string_view account,
                                                std::string_view password) override {
    pass(/*write=*/true);
    return items_.set_password(service, account, password);
  }
  std::expected<std::string, std::string> get_password(std::string_view service, std::string_view account) override {
    pass(/*write=*/false);
    return items_.get_password(service, account);
  }
  std::expected<void, std::string> delete_password(std::string_view service, std::string_view account) override {
    pass(/*write=*/false);
    return items_.delete_password(service, account);
  }

 private:
  void pass(bool write) {
    std::unique_lock lock(mutex_);
    if (write) ++writes_;
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
    --waiting_;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int waiting_ = 0;
  std::size_t writes_ = 0;
  platform::keychain::MemoryKeychain items_;
};

}  // namespace postwren::test_support
