// Plain records of the application shell: errors, run events, window declarations,
// custom URL schemes and the JSON value type it carries.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Only the value type's name: the records that hold values include all of it.
#include <nlohmann/json_fwd.hpp>

namespace postwren::platform::shell {

using Value = nlohmann::ordered_json;

class ShellError {
 public:
  explicit ShellError(std::string message) : message_(std::move(message)) {}

  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

enum class RunEventKind {
  Ready,          // the loop runs, the declared windows exist and the setup hook succeeded
  ExitRequested,  // the last window closed or an exit was asked for
  Exit,           // the loop is about to end
};

struct RunEvent {
  RunEventKind kind;
  int exit_code = 0;
};

enum class Theme { Light, Dark };

// What is asked of a window that the desktop (its window manager) carries out.
enum class WindowRequest {
  Minimize,
  Unminimize,
  Maximize,
  Unmaximize,
  // Moves the window with the pointer while its primary button stays down.
  StartDragging,
};

// A window to create, with the shell's defaults; the main window is declared by the
// built-in context. Sizes and positions are in logical pixels.
struct WindowConfig {
  std::string label = "main";
  // Whether the shell creates the window once its loop is ready (declared windows).
  bool create = true;
  // A path inside the asset table ("index.html"), or an absolute URL.
  std::string url = "index.html";
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> x;
  std::optional<double> y;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool focus = true;
  // A see-through window background, for pages that draw their own frame.
  bool transparent = false;
  bool decorations = true;
  bool shadow = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  // Hidden from the task switcher.
  bool skip_taskbar = false;
  // Files dropped on the window reach the page.
  bool drag_drop = true;
  // Ctrl+plus and Ctrl+minus zoom the page.
  bool zoom_hotkeys = false;
  // Carries the application's menu bar, where the desktop puts menus into windows.
  bool menu_bar = true;
  // Light or dark; nothing follows the system.
  std::optional<Theme> theme;

  bool operator==(const WindowConfig&) const = default;
};

// Pixels in constant data: width * height * 4 bytes of RGBA, row by row.
struct Image {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What a custom URL scheme answers for one request.
struct SchemeResponse {
  int status = 200;
  std::string mime_type;
  std::string body;
};
// Answers a request for a URL of a registered scheme; runs on the main thread.
using SchemeHandler = std::function<SchemeResponse(const std::string& url)>;

}  // namespace postwren::platform::shell
