/*
 * Tracks which windows are guarded and holds at most one waiting close or exit. A question fills
 * the set of undecided pages; answers, ended pages and passed bounds empty it, and whichever takes
 * out the last one gets the waiting close or exit back. The wait is cleared at that moment, so the
 * caller must carry out what it receives.
 */
#include "platform/shell/close_guard.hpp"

#include <algorithm>

namespace postwren::platform::shell {

namespace {

std::string reason_of(const CloseOrExit& closing) {
  if (const auto* exit = std::get_if<ExitRequest>(&closing)) return exit->restart ? "restart" : "quit";
  return "close";
}

}  // namespace

void CloseGuard::guard(const std::string& label, bool on) {
  if (on) {
    guarded_.insert(label);
  } else {
    guarded_.erase(label);
  }
}

bool CloseGuard::guarded(const std::string& label) const { return guarded_.contains(label); }

std::vector<std::string> CloseGuard::guarded_among(const std::vector<std::string>& open) const {
  std::vector<std::string> found;
  std::copy_if(open.begin(), open.end(), std::back_inserter(found), [&](const auto& l) { return guarded(l); });
  return found;
}

void CloseGuard::forget(const std::string& label) {
  guarded_.erase(label);
  if (waiting_) {
    waiting_->undecided.erase(label);
    waiting_->asking.erase(label);
  }
}

std::optional<CloseOrExit> CloseGuard::page_ended(const std::string& label) {
  forget(label);
  return release_if_done();
}

CloseGuard::Question CloseGuard::ask(CloseOrExit closing, const std::vector<std::string>& windows) {
  if (!waiting_) {
    waiting_ = Waiting{0, std::move(closing), {}, {}};
  } else if (std::holds_alternative<ExitRequest>(closing) && !unattended()) {
    // A newer exit also replaces an attended one, so its code and restart flag count: a waiting
    // quit can turn into a restart.
    waiting_->closing = std::move(closing);
  }
  // Pages still undecided stay in, and a page that had already let go joins again if it is named
  // in `windows`.
  waiting_->undecided.insert(windows.begin(), windows.end());
  // Every page answers the new request afresh.
  waiting_->asking.clear();
  waiting_->request_id = ++last_request_id_;
  return Question{waiting_->request_id, reason_of(waiting_->closing), unattended(),
                  std::vector<std::string>(waiting_->undecided.begin(), waiting_->undecided.end())};
}

std::optional<CloseOrExit> CloseGuard::bound_passed(std::uint64_t request_id) {
  if (!waiting_ || waiting_->request_id != request_id) return std::nullopt;
  const bool everyone = unattended();
  // With a and b undecided and only a asking, an attended wait keeps a and drops b; nothing is
  // released, and a may take as long as it needs. An unattended wait drops both and is released.
  std::erase_if(waiting_->undecided, [&](const auto& label) { return everyone || !waiting_->asking.contains(label); });
  return release_if_done();
}

std::expected<std::optional<CloseOrExit>, std::string> CloseGuard::answer(const std::string& label,
                                                                          std::uint64_t request_id,
                                                                          CloseAnswer answer) {
  if (!waiting_ || waiting_->request_id != request_id || !waiting_->undecided.contains(label)) {
    return std::unexpected("close request " + std::to_string(request_id) + " is not waiting for this window");
  }
  switch (answer) {
    case CloseAnswer::Asking: waiting_->asking.insert(label); return std::nullopt;
    case CloseAnswer::Cancel:
      // Leaves the switch, not the method: the cancel is then handled below like Proceed.
      if (unattended()) break;
      waiting_.reset();
      return std::nullopt;
    case CloseAnswer::Proceed: break;
  }
  waiting_->undecided.erase(label);
  waiting_->asking.erase(label);
  return release_if_done();
}

bool CloseGuard::unattended() const {
  const auto* exit = waiting_ ? std::get_if<ExitRequest>(&waiting_->closing) : nullptr;
  return exit && exit->unattended;
}

std::optional<CloseOrExit> CloseGuard::release_if_done() {
  if (!waiting_ || !waiting_->undecided.empty()) return std::nullopt;
  // Moved out first, because the reset destroys the wait that holds it.
  CloseOrExit closing = std::move(waiting_->closing);
  waiting_.reset();
  return closing;
}

}  // namespace postwren::platform::shell
