// The windows whose pages take part in closing, and the one close or exit (a window's
// close or the application's exit) that waits for their answers.
//
// A page that may hold unsaved work guards its window. A close or exit that meets
// guarded windows asks their pages first (the shell sends each the event
// "window:close-requested"); each page answers once it knows: it is asking its user
// (the close waits as long as the user needs), the close may go on (its work is saved
// or given up), or the close is cancelled. A page that does not say even that it is
// asking within the shell's bound is taken as gone (hung or crashed), so it never holds
// a window open for ever.
//
// An unattended exit (a stop signal: there is nobody to ask) still tells the pages, so
// that they can keep what they hold, but no page can hold it: a cancel counts as
// letting it go, and its bound passes for every page that has not let it go, asking or
// not.
//
// Plain state, no threads: the shell keeps it under its own lock.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace postwren::platform::shell {

enum class CloseAnswer { Asking, Proceed, Cancel };

// The application's exit (or restart) with its code.
struct ExitRequest {
  int code = 0;
  bool restart = false;
  // Nobody is there to answer a question.
  bool unattended = false;
};
// One window's close.
struct WindowClose {
  std::string label;
};
using CloseOrExit = std::variant<WindowClose, ExitRequest>;

class CloseGuard {
 public:
  // What the pages are to be asked.
  struct Question {
    std::uint64_t request_id = 0;
    // "close", "quit" or "restart".
    std::string reason;
    // The pages are not to ask their user (an unattended exit).
    bool unattended = false;
    std::vector<std::string> windows;
  };

  void guard(const std::string& label, bool on);
  bool guarded(const std::string& label) const;
  // The guarded windows among `open`, in that order.
  std::vector<std::string> guarded_among(const std::vector<std::string>& open) const;
  // A window that closed takes no part any more.
  void forget(const std::string& label);
  // The window's page ended (its web process crashed): it answers nothing any more and
  // guards nothing until a new page says so. The close or exit to carry out now, if
  // nothing waits for it any more.
  std::optional<CloseOrExit> page_ended(const std::string& label);

  // Starts the wait of `closing` for the pages of `windows`. A close or exit already
  // waiting is widened instead: an exit takes the place of a window's close, the
  // windows join, and every page is asked again under a new request id (answers to the
  // old one no longer count), each with a fresh bound. An unattended exit stays
  // unattended.
  Question ask(CloseOrExit closing, const std::vector<std::string>& windows);

  // The bound of request `request_id` has passed: the pages that did not answer at
  // all count as gone. The close or exit to carry out now, if nothing waits for it any
  // more.
  std::optional<CloseOrExit> bound_passed(std::uint64_t request_id);

  // A page's answer to request `request_id`. The close or exit to carry out once no
  // page holds it any more; nothing while pages still decide or after a cancel. An
  // error for an answer that belongs to no waiting request.
  std::expected<std::optional<CloseOrExit>, std::string> answer(const std::string& label, std::uint64_t request_id,
                                                                CloseAnswer answer);

 private:
  struct Waiting {
    std::uint64_t request_id = 0;
    CloseOrExit closing;
    std::set<std::string> undecided;  // pages that have not let it go
    std::set<std::string> asking;     // of those, the ones asking their user
  };
  std::optional<CloseOrExit> release_if_done();
  bool unattended() const;

  std::set<std::string> guarded_;
  std::optional<Waiting> waiting_;
  std::uint64_t last_request_id_ = 0;
};

}  // namespace postwren::platform::shell
