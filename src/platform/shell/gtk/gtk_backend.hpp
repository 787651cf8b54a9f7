// The desktop backend: the GTK 3 main loop is the main thread, each window holds a
// menu bar and a WebKit2GTK webview, and pages talk to the back end through the page
// bridge (gtk_page_bridge.hpp), which offers them window.__POSTWREN_IPC__ with
// invoke(cmd, args), returning a promise, and listen(event, callback), returning a
// function that stops listening. Events for a page that has not signalled ready are
// held and delivered in order once it has. Every call goes through the access checker,
// with the address the calling webview shows. The front end's files are served on the
// asset scheme (postwren-app://localhost/index.html). GTK, GDK, WebKit and
// AppIndicator headers stay inside this folder's files.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/shell/backend.hpp"
#include "platform/shell/desktop_module.hpp"

namespace postwren::platform::shell::gtk {

class GtkBackend : public Backend {
 public:
  using Options = DesktopOptions;

  // Opens the display; an error when there is none.
  static std::expected<std::unique_ptr<GtkBackend>, ShellError> create(Options options);
  ~GtkBackend() override;

  int run_loop(std::function<void()> on_ready) override;
  void post(std::function<void()> task) override;
  void post_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  void quit(int code) override;

  std::expected<void, ShellError> open_window(Window& window) override;
  void close_window(Window& window) override;
  std::expected<void, ShellError> apply_window_state(Window& window) override;
  std::expected<void, ShellError> request_window(Window& window, WindowRequest request) override;
  std::expected<void*, ShellError> native_window(const Window& window) override;
  std::expected<void, ShellError> apply_native_appearance(Window& window) override;

  std::expected<void, ShellError> set_app_menu(const Menu& menu) override;
  std::expected<void, ShellError> popup_menu(const Menu& menu, Window& window) override;
  std::expected<void, ShellError> create_tray(const TrayConfig& config) override;
  std::expected<void, ShellError> set_tray_menu(const std::string& tray_id, const Menu& menu) override;

  std::expected<void, ShellError> write_clipboard(const std::string& text,
                                                  const std::optional<std::string>& html) override;
  std::expected<std::string, ShellError> read_clipboard_text() override;

  bool has_native_dialogs() const override { return true; }
  std::optional<FilePath> pick_folder() override;
  std::optional<FilePath> pick_file(const FileDialog& dialog) override;

  void register_uri_scheme(const std::string& scheme, SchemeHandler handler) override;
  std::expected<void, ShellError> deliver_event(const Window& window, std::string_view event,
                                                const std::string& payload_json) override;
  std::optional<std::uint64_t> keys_handed(const Window& window) const override;
  void after_setup(AppHandle& app) override;
  // WebKitGTK's run-time version, "major.minor.micro".
  std::expected<std::string, ShellError> engine_version() const override;

  struct Impl;

 private:
  using ChooserDone = std::function<void(std::optional<FilePath>)>;

  explicit GtkBackend(std::unique_ptr<Impl> impl);
  // Shows a chooser on the main thread (`show` is given the main window, or null, and
  // the callback of its answer) and waits here for the answer.
  std::optional<FilePath> chooser_answer(std::function<void(void* parent, ChooserDone done)> show);
  std::unique_ptr<Impl> impl_;
};

}  // namespace postwren::platform::shell::gtk
