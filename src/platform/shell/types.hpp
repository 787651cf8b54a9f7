// Plain records of the application shell: errors, run events, window declarations,
// the context the shell is built from, and the JSON value type it carries.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace postwren::platform::shell {

using Value = nlohmann::ordered_json;

struct ShellError {
  std::string message;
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

// A window to create: the main window comes from the built-in context.
struct WindowConfig {
  std::string label = "main";
  std::string title;
  std::string url = "index.html";
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool resizable = true;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool focus = true;
};

// What a custom URL scheme answers for one request.
struct SchemeResponse {
  int status = 200;
  std::string mime_type;
  std::string body;
};
// Answers a request for a URL of a registered scheme; runs on the main thread.
using SchemeHandler = std::function<SchemeResponse(const std::string& url)>;

// An image as straight RGBA, 4 bytes a pixel, rows top to bottom.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// What the shell reads of the built-in context.
struct Context {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  // The windows' and the tray's icon.
  std::optional<RgbaImage> default_window_icon;
};

}  // namespace postwren::platform::shell
