// Closing windows and ending the application: a window's close and the exit (or
// restart) go ahead at once unless guarded pages are to be asked first; then they wait
// for the answers, or for the bound of the question, and are carried out on the loop.
#include <algorithm>
#include <chrono>
#include <variant>

#include "base/log.hpp"
#include "base/page_events.hpp"
#include "platform/shell/app_core.hpp"
#include "platform/shell/backend.hpp"
#include "platform/shell/log_target.hpp"

namespace postwren::platform::shell {

// Passing `ask` as false skips the pages; carry_out_on_loop() does so once the answers are in. The
// lock ends before the events fire and the backend quits, so a handler that calls back into this
// class does not meet a mutex its own thread holds.
void AppCore::request_exit(ExitRequest exit, bool ask) {
  {
    std::lock_guard lock(mutex);
    // The first exit to get this far wins: a later one, such as that of the last window closing
    // during the exit, is dropped with its code.
    if (exiting) return;
    if (ask) {
      if (auto pages = guard.guarded_among(labels_locked()); !pages.empty()) {
        // `exiting` is still false here, so after a page cancels, a later request can start over.
        return ask_pages_locked(exit, pages);
      }
    }
    exiting = true;
    restarting = exit.restart;
  }
  // Nothing in this program prevents an exit request, so the exit always follows.
  fire(RunEvent{RunEventKind::ExitRequested, exit.code});
  fire(RunEvent{RunEventKind::Exit, exit.code});
  backend->quit(exit.code);
}

void AppCore::close_window(const std::string& label, bool ask) {
  std::shared_ptr<Window> closed;
  bool last = false;
  {
    std::lock_guard lock(mutex);
    // The window stays in the list while its page decides; it is removed when the call comes back
    // with `ask` false.
    if (ask && guard.guarded(label)) return ask_pages_locked(WindowClose{label}, {label});
    for (auto it = windows.begin(); it != windows.end(); ++it) {
      if ((*it)->label() == label) {
        closed = *it;
        windows.erase(it);
        break;
      }
    }
    // True only if this call removed the window: a label that matches nothing must not end the
    // application, even when no window is open.
    last = closed && windows.empty();
    guard.forget(label);
  }
  if (!closed) return;
  backend->close_window(*closed);
  if (last) request_exit(ExitRequest{});
}

std::expected<void, std::string> AppCore::answer_close_request(const std::string& label, std::uint64_t request_id,
                                                               CloseAnswer answer) {
  std::lock_guard lock(mutex);
  auto released = guard.answer(label, request_id, answer);
  if (!released) return std::unexpected(released.error());
  if (request_id == asked_request) {
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked_at);
    base::log::info(kLogTarget, "close request {}: window {} answered after {} ms", request_id, label, waited.count());
  }
  // The outer level of `released` is the error of an answer that fits no wait, the inner one the
  // close or exit that this answer set free, if it did.
  if (*released) carry_out_on_loop(std::move(**released));
  return {};
}

void AppCore::page_ended(const std::string& label) {
  std::lock_guard lock(mutex);
  auto released = guard.page_ended(label);
  if (!released) return;
  // Nobody is left to ask: what the page had unsaved is in its recovery copy.
  base::log::warn(kLogTarget, "the page of window {} ended while a close waited for it: going on without it", label);
  carry_out_on_loop(std::move(*released));
}

std::vector<std::string> AppCore::labels_locked() const {
  std::vector<std::string> labels;
  for (const auto& w : windows) labels.push_back(w->label());
  return labels;
}

// The caller holds the mutex: the guard, the window list and the `asked_` fields are used here
// without locking.
void AppCore::ask_pages_locked(CloseOrExit closing, const std::vector<std::string>& pages) {
  auto question = guard.ask(std::move(closing), pages);
  asked_request = question.request_id;
  asked_at = std::chrono::steady_clock::now();
  base::log::info(kLogTarget, "close request {}: {} {} window(s) before the {}", question.request_id,
                  question.unattended ? "telling" : "asking", question.windows.size(), question.reason);
  Value payload{{"requestId", question.request_id}, {"reason", question.reason}};
  if (question.unattended) payload["unattended"] = true;
  const auto bound = question.unattended ? unattended_answer_bound : close_answer_bound;
  for (const auto& w : windows) {
    if (std::ranges::find(question.windows, w->label()) == question.windows.end()) continue;
    // The close may overtake keys typed before it: the page lets them arrive first.
    if (auto keys = backend->keys_handed(*w)) {
      payload["keysHanded"] = *keys;
    } else {
      // One payload serves every window in turn, so a count left from the window before has to go.
      payload.erase("keysHanded");
    }
    if (auto sent = w->emit(base::page_events::kCloseRequested, payload); !sent) {
      // A failed send is only logged: the page stays undecided and the bound takes it out.
      base::log::error(kLogTarget, "cannot ask window {} before closing: {}", w->label(), sent.error().message());
    }
  }
  // The timer must not keep the application alive, hence the weak pointer. Each question starts
  // its own timer: if request 2 replaces request 1, the timer of 1 still fires, but bound_passed()
  // finds another id waiting and releases nothing.
  std::weak_ptr<AppCore> weak = weak_from_this();
  backend->post_after(bound, [weak, id = question.request_id, bound] {
    auto core = weak.lock();
    if (!core) return;
    std::lock_guard lock(core->mutex);
    if (auto released = core->guard.bound_passed(id)) {
      base::log::warn(kLogTarget, "close request {}: no answer from a page within {} ms; going on without it", id,
                      bound.count());
      core->carry_out_on_loop(std::move(*released));
    }
  });
}

// Callers hold the mutex, which request_exit() and close_window() take themselves, so the work is
// posted instead of called directly. It passes `ask` as false because the window may still be
// guarded and would be asked again.
void AppCore::carry_out_on_loop(CloseOrExit closing) {
  std::weak_ptr<AppCore> weak = weak_from_this();
  backend->post([weak, closing = std::move(closing)] {
    auto core = weak.lock();
    if (!core) return;
    if (const auto* exit = std::get_if<ExitRequest>(&closing)) {
      core->request_exit(*exit, false);
    } else {
      core->close_window(std::get<WindowClose>(closing).label, false);
    }
  });
}

}  // namespace postwren::platform::shell
