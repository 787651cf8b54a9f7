// Poisonable<T>: a value behind a blocking mutex that is marked poisoned when an
// exception unwinds through a section holding it. Later lock attempts then fail with
// kPoisonedLockMessage, for good: state left half-changed by a failed task is never
// seen again.
#pragma once

#include <exception>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace postwren::base {

inline constexpr std::string_view kPoisonedLockMessage = "poisoned lock: another task failed inside";

struct PoisonError {
  std::string message() const { return std::string(kPoisonedLockMessage); }
};

template <class T>
class Poisonable {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (!owner_) return;
      if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
      owner_->mutex_.unlock();
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Poisonable;
    explicit Guard(Poisonable* owner) : owner_(owner), exceptions_(std::uncaught_exceptions()) {}

    Poisonable* owner_;
    int exceptions_;
  };

  template <class... Args>
  explicit Poisonable(Args&&... args) : value_(std::forward<Args>(args)...) {}

  Poisonable(const Poisonable&) = delete;
  Poisonable& operator=(const Poisonable&) = delete;

  // Waits for the mutex. A poisoned value is released at once and reported.
  std::expected<Guard, PoisonError> lock() {
    mutex_.lock();
    if (poisoned_) {
      mutex_.unlock();
      return std::unexpected(PoisonError{});
    }
    return Guard(this);
  }

  bool is_poisoned() {
    std::lock_guard<std::mutex> lock(mutex_);
    return poisoned_;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_;
};

}  // namespace postwren::base
