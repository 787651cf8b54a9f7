/*
 * Runs tasks on detached threads that share one queue: a new task wakes an idle thread or starts
 * another, and a thread that stays idle too long ends. A sequence keeps a queue of its own and has
 * at most one pool task at a time emptying it, which gives the order. Tasks run with neither
 * queue's mutex held, so a task may spawn further ones.
 */
#include "base/blocking_pool.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "base/log.hpp"

namespace postwren::base::blocking_pool {

namespace {

constexpr std::string_view kLogTarget = "postwren_lib::infra::blocking_pool";
// An idle thread waits this long for new work before it ends.
constexpr auto kIdleLifetime = std::chrono::seconds(30);

// Keeps exceptions from leaving a detached thread, which would end the process, and lets the
// calling loop go on to its next task.
void run_logged(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    log::error(kLogTarget, "background task failed: {}", e.what());
  } catch (...) {
    log::error(kLogTarget, "background task failed");
  }
}

class Pool {
 public:
  void spawn(std::function<void()> task) {
    bool start_thread = false;
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
      // Every waiting task needs a waiting thread; start one when there are too few.
      start_thread = idle_ < queue_.size();
    }
    // A woken thread counts as idle until it holds the lock again. With one idle thread, a first
    // task finds 1 < 1 false and wakes it; a second queued before it runs finds 1 < 2 and starts
    // another.
    if (start_thread) {
      std::thread([this] { work(); }).detach();
    } else {
      cv_.notify_one();
    }
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    while (true) {
      if (queue_.empty()) {
        ++idle_;
        // The result is the predicate's value even at the timeout, so a task queued at the last
        // moment is still taken.
        bool woke = cv_.wait_for(lock, kIdleLifetime, [&] { return !queue_.empty(); });
        --idle_;
        if (!woke) return;
      }
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      run_logged(task);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
};

Pool& pool() {
  static Pool* instance = new Pool();  // lives until the process ends; threads use it
  return *instance;
}

}  // namespace

void spawn(std::function<void()> task) { pool().spawn(std::move(task)); }

struct Sequence::Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool draining = false;  // a pool thread is running the tasks
};

namespace {

void drain(Sequence::Queue& queue) {
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.tasks.empty()) {
        // Cleared under the same lock as the empty check, so a task queued afterwards starts a new
        // drain and cannot be stranded.
        queue.draining = false;
        return;
      }
      task = std::move(queue.tasks.front());
      queue.tasks.pop_front();
    }
    run_logged(task);
  }
}

}  // namespace

Sequence::Sequence() : queue_(std::make_shared<Queue>()) {}

void Sequence::spawn(std::function<void()> task) {
  bool start = false;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->tasks.push_back(std::move(task));
    // Only the task that finds no drain under way starts one; the others are picked up by the loop
    // already running.
    start = !std::exchange(queue_->draining, true);
  }
  // Captures the shared queue rather than the sequence, which may be destroyed before its tasks
  // have run.
  if (start) blocking_pool::spawn([queue = queue_] { drain(*queue); });
}

}  // namespace postwren::base::blocking_pool
