// The shell's own facilities, registered by start-up in a fixed order: clipboard,
// file dialogs, deep links, URL and file opener, process control, updater, window
// control and application facts (the analytics and logging facilities live elsewhere).
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/app.hpp"
#include "platform/shell/file_path.hpp"

namespace postwren::platform::shell {

// The error of an update check in a build that names no place to look for updates.
inline constexpr std::string_view kNoUpdateEndpoint = "no update endpoint";

// Text and HTML on the system clipboard for the front end: read_text, write_text
// ({"text"}) and write_html ({"html", "altText"}).
class ClipboardFacility : public Facility {
 public:
  std::string_view name() const override { return "clipboard-manager"; }
  bool handle(AppHandle& app, std::string_view command, Invocation& call) override;
};

// Native file dialogs. Without a desktop, picks of a folder or a file are answered
// from one queue that the operator (or a test) fills with
// "plugin:dialog|queue_folder_answer" or "plugin:dialog|queue_file_answer" (the same
// arguments: {"path": text}, {"url": text} or {"path": null} for a cancel); an empty
// queue means the user cancelled. Its set-up registers it as managed state, where
// commands find it.
class DialogFacility : public Facility, public std::enable_shared_from_this<DialogFacility> {
 public:
  std::string_view name() const override { return "dialog"; }
  std::expected<void, ShellError> setup(AppHandle& app) override;
  bool handle(AppHandle& app, std::string_view command, Invocation& call) override;
  // The queue's commands stand in for the user at the dialogs.
  bool is_stand_in(std::string_view command) const override {
    return command == "queue_folder_answer" || command == "queue_file_answer";
  }

  // The chosen folder or file, or nothing when the dialog was cancelled. Each blocks
  // the caller while a desktop dialog is open; never call them on the main thread.
  std::optional<FilePath> pick_folder(AppHandle& app);
  std::optional<FilePath> pick_file(AppHandle& app, const FileDialog& dialog);
  // Queues the answer of the next pick (nothing: cancelled).
  void queue_answer(std::optional<FilePath> answer);

 private:
  std::optional<FilePath> next_answer();

  std::mutex mutex_;
  std::deque<std::optional<FilePath>> answers_;
};

// URLs of the program's own schemes that started it, handed to the front end as
// "deep-link://new-url". The schemes come from the built-in context's "deep-link"
// settings ({"desktop": {"schemes": [...]}}), read at set-up.
class DeepLinkFacility : public Facility {
 public:
  // `arguments`: the program's command-line arguments; those that are URLs of one of
  // the schemes are the URLs it was started with.
  explicit DeepLinkFacility(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}
  std::string_view name() const override { return "deep-link"; }
  std::expected<void, ShellError> setup(AppHandle& app) override;
  bool handle(AppHandle& app, std::string_view command, Invocation& call) override;
  void on_run_event(AppHandle& app, const RunEvent& event) override;
  // A URL that reached the running program later (a second start handed it over).
  // Only URLs of the schemes pass, as data.
  void received(AppHandle& app, const std::string& url) const;

  // The URLs among `arguments` of the schemes `context` names (before any set-up:
  // what a second start hands over).
  static std::vector<std::string> links_in(const Context& context, const std::vector<std::string>& arguments);

 private:
  std::vector<std::string> arguments_;
  std::vector<std::string> prefixes_;  // "postwren://"
  std::vector<std::string> startup_urls_;
};

// Opens URLs and files with the desktop's default application. A page may open only
// the URLs that the access checker's "opener" scope allows ("Not allowed to open url
// {url}").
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

// The self-updater: "check". The shell has no update client, so a check never finds an
// update; it fails with kNoUpdateEndpoint when the context's "updater" settings name no
// endpoint, and otherwise with the endpoint it cannot look at itself.
class UpdaterFacility : public Facility {
 public:
  std::string_view name() const override { return "updater"; }
  bool handle(AppHandle& app, std::string_view command, Invocation& call) override;
};

// Window control for pages. Every command acts on the window that {"label"} names, or
// on the calling window when the call gives none:
//   close (once the call is answered, so a page can close its own window), minimize,
//   maximize, unmaximize, toggle_maximize, start_dragging, show, set_theme
//   ({"value": "light", "dark" or null to follow the system}): null;
//   is_maximized, is_minimized: a boolean; inner_size: {"width", "height"} in physical
//   pixels; title: the window's title.
class WindowFacility : public Facility {
 public:
  std::string_view name() const override { return "window"; }
  bool handle(AppHandle& app, std::string_view command, Invocation& call) override;
};

// Facts about the application for pages: "version" and "name" of its package.
class AppFacility : public Facility {
 public:
  std::string_view name() const override { return "app"; }
  bool handle(AppHandle& app, std::string_view command, Invocation& call) override;
};

}  // namespace postwren::platform::shell
