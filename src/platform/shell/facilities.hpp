// The shell's own facilities, registered by start-up in a fixed order: clipboard,
// file dialogs, deep links, URL and file opener, process control and updater (the
// analytics and logging facilities live elsewhere).
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/app.hpp"
#include "platform/shell/file_path.hpp"

namespace postwren::platform::shell {

// Text and HTML on the system clipboard for the front end: read_text, write_text
// ({"text"}) and write_html ({"html", "altText"}).
class ClipboardFacility : public Facility {
 public:
  std::string_view name() const override { return "clipboard-manager"; }
  bool handle(AppHandle& app, std::string_view command, Invocation& call) override;
};

// Native file dialogs. Without a desktop, picks are answered from a queue that the
// operator (or a test) fills with "plugin:dialog|queue_folder_answer" ({"path": text},
// {"url": text} or {"path": null} for a cancel); an empty queue means the user
// cancelled. Its set-up registers it as managed state, where commands find it.
class DialogFacility : public Facility, public std::enable_shared_from_this<DialogFacility> {
 public:
  std::string_view name() const override { return "dialog"; }
  std::expected<void, ShellError> setup(AppHandle& app) override;
  bool handle(AppHandle& app, std::string_view command, Invocation& call) override;

  // The chosen folder, or nothing when the dialog was cancelled. Blocks the caller
  // while a desktop dialog is open; never call it on the main thread.
  std::optional<FilePath> pick_folder(AppHandle& app);
  // Queues the answer of the next pick (nothing: cancelled).
  void queue_answer(std::optional<FilePath> answer);

 private:
  std::mutex mutex_;
  std::deque<std::optional<FilePath>> answers_;
};

// URLs of the program's own scheme that started it, handed to the front end as
// "deep-link://new-url".
class DeepLinkFacility : public Facility {
 public:
  DeepLinkFacility(std::string scheme, std::vector<std::string> startup_urls)
      : scheme_(std::move(scheme)), startup_urls_(std::move(startup_urls)) {}
  std::string_view name() const override { return "deep-link"; }
  bool handle(AppHandle& app, std::string_view command, Invocation& call) override;
  void on_run_event(AppHandle& app, const RunEvent& event) override;
  // A URL that reached the running program later (a second start handed it over).
  // Only URLs of the scheme pass, as data.
  void received(AppHandle& app, const std::string& url) const;

 private:
  std::string scheme_;
  std::vector<std::string> startup_urls_;
};

// Opens URLs and files with the desktop's default application.
class OpenerFacility : public Facility {
 public:
  std::string_view name() const override { return "opener"; }
  bool handle(AppHandle& app, std::string_view command, Invocation& call) override;
  // Starts the opener without waiting for it.
  static std::expected<void, ShellError> open(const std::string& target);
};

// Ends the application with the code asked for.
class ProcessFacility : public Facility {
 public:
  std::string_view name() const override { return "process"; }
  bool handle(AppHandle& app, std::string_view command, Invocation& call) override;
};

// The self-updater. This build has no update endpoint, so checks find nothing.
class UpdaterFacility : public Facility {
 public:
  std::string_view name() const override { return "updater"; }
  bool handle(AppHandle& app, std::string_view command, Invocation& call) override;
};

}  // namespace postwren::platform::shell
