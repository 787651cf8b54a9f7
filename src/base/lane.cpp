#include "base/lane.hpp"

#include <future>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "base/blocking_pool.hpp"

namespace postwren::base {

struct Lane::State {
  mutable std::mutex mutex;
  std::uint64_t taken = 0;  // turns handed to `turns`, in order
  std::uint64_t ended = 0;  // of them; they end in the order they were taken
  // Calls waiting for the lane, by the number of turns that must have ended first.
  std::multimap<std::uint64_t, std::function<void()>> waiting;
  blocking_pool::Sequence turns;

  void end_turn() {
    std::vector<std::function<void()>> ready;
    {
      std::lock_guard lock(mutex);
      ++ended;
      const auto last = waiting.upper_bound(ended);
      for (auto it = waiting.begin(); it != last; ++it) ready.push_back(std::move(it->second));
      waiting.erase(waiting.begin(), last);
    }
    for (auto& task : ready) blocking_pool::spawn(std::move(task));
  }
};

Lane::Lane() : state_(std::make_shared<State>()) {}

bool Lane::idle() const {
  std::lock_guard lock(state_->mutex);
  return state_->ended == state_->taken;
}

std::uint64_t Lane::taken() const {
  std::lock_guard lock(state_->mutex);
  return state_->taken;
}

void Lane::take_turn(std::function<void()> task) {
  // Ends the turn however the task ends.
  struct TurnEnd {
    std::shared_ptr<State> state;
    ~TurnEnd() { state->end_turn(); }
  };
  // Counted and queued under one lock, so the turns run in the order they are counted.
  std::lock_guard lock(state_->mutex);
  ++state_->taken;
  state_->turns.spawn([state = state_, task = std::move(task)] {
    const TurnEnd end{state};
    task();
  });
}

void Lane::run_and_wait(const std::function<void()>& task) {
  // Shared, for the turn still holds it while it wakes the caller.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ended = done->get_future();
  // The caller waits until the task has run, so the task may use what the caller holds.
  take_turn([&task, done] {
    try {
      task();
      done->set_value();
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  ended.get();
}

void Lane::after(std::uint64_t turns, std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->ended < turns) {
      state_->waiting.emplace(turns, std::move(task));
      return;
    }
  }
  blocking_pool::spawn(std::move(task));
}

}  // namespace postwren::base
