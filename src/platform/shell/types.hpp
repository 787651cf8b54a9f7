// Plain records of the application shell: errors, run events, window declarations,
// the context the shell is built from, and the JSON value type it carries.
#pragma once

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
  bool resizable = true;
  bool maximizable = true;
  bool center = false;  // placed in the middle of the screen
  bool visible = true;
  bool decorations = true;
  bool shadow = true;
  bool focus = true;
};

// What the shell reads of the built-in context.
struct Context {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
};

}  // namespace postwren::platform::shell
