// The shared state behind every AppHandle, and the shell's own work on it: run events,
// the exit, window closes and the questions to guarded pages (close_and_exit.cpp).
// Private to the shell: the handle, the windows and the tray icons reach their
// application through it.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include "platform/paths.hpp"
#include "platform/shell/access.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/app_context.hpp"
#include "platform/shell/close_guard.hpp"
#include "platform/shell/menu.hpp"
#include "platform/shell/window.hpp"

namespace postwren::platform::shell {

class Backend;

class AppCore : public std::enable_shared_from_this<AppCore> {
 public:
  AppCore(Context ctx, std::unique_ptr<Backend> b, std::vector<std::shared_ptr<Facility>> f, SetupHook s,
          CommandHandler h, std::vector<MenuEventHandler> m);

  // Hands a run event to every facility, then to the application's handler.
  void fire(const RunEvent& event);
  // Ends the application, unless pages of guarded windows are to be asked first
  // (`ask`): then the exit waits for their answers.
  void request_exit(ExitRequest exit, bool ask = true);
  // Closes a window, unless its page is to be asked first (`ask`).
  void close_window(const std::string& label, bool ask = true);
  std::expected<void, std::string> answer_close_request(const std::string& label, std::uint64_t request_id,
                                                        CloseAnswer answer);
  // The page of window `label` ended: a close or exit that waited for it goes on.
  void page_ended(const std::string& label);

  Context context;
  PathResolver paths;
  std::unique_ptr<Backend> backend;
  std::vector<std::shared_ptr<Facility>> facilities;
  LocalOrigins local_origins;
  SetupHook setup;
  CommandHandler handler;
  std::vector<MenuEventHandler> menu_handlers;
  RunEventHandler on_event;

  std::mutex mutex;
  std::optional<Menu> app_menu;
  std::map<std::type_index, std::any> states;
  std::vector<std::shared_ptr<Window>> windows;
  bool exiting = false;
  bool restarting = false;
  std::thread::id main_thread;
  CloseGuard guard;
  std::chrono::milliseconds close_answer_bound{5000};
  std::chrono::milliseconds unattended_answer_bound{1500};
  // The newest close request and when its question went to the pages: how long a page
  // took to answer it is logged (a busy page answers late).
  std::uint64_t asked_request = 0;
  std::chrono::steady_clock::time_point asked_at;

 private:
  std::vector<std::string> labels_locked() const;
  // Sends the guarded pages the question, and starts its bound.
  void ask_pages_locked(CloseOrExit closing, const std::vector<std::string>& pages);
  // Carries out a close or exit that no page holds any more, on the loop: the answer
  // that released it may come from the page whose window is about to close.
  void carry_out_on_loop(CloseOrExit closing);
};

}  // namespace postwren::platform::shell
