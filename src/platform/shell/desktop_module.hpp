// The desktop backend lives in a module of its own (postwren-gtk.so, beside the
// program) that the program loads only when it opens a window: a headless start then
// maps none of the toolkit's libraries (GTK, WebKit and what they pull in), which
// would otherwise cost most of its start. The module takes the program's own code from
// the program, which offers it to the module (exports.map).
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/shell/backend.hpp"
#include "platform/shell/types.hpp"

namespace postwren::platform::shell {

struct DesktopOptions {
  // The application's name for the desktop (window lists, the About dialog).
  std::string application_name;
  // Allow WebKit's automation (WebKitWebDriver): the program was started by a
  // WebDriver service with --automation, and every webview is controlled by it.
  bool automation = false;
  // Where the tray icon's image is written.
  std::filesystem::path runtime_dir;
  // Pages are composited through OpenGL, as WebKit does by default. Without a graphics
  // device that draws in hardware (graphics_device.hpp) they are drawn directly.
  bool gl_compositing = true;
};

using DesktopBackend = std::expected<std::unique_ptr<Backend>, ShellError>;

// The module's file name, and the one function it offers: it opens the display and
// makes the backend (an error when there is no display).
inline constexpr const char* kDesktopModuleName = "postwren-gtk.so";
inline constexpr const char* kDesktopEntryPoint = "postwren_desktop_backend";
using DesktopEntryPoint = DesktopBackend (*)(DesktopOptions options);

// Where the program looks for the module: in its own folder. An error when the
// program's own path cannot be read; never a folder such as the working one, whose
// files the program does not own.
std::expected<std::filesystem::path, ShellError> desktop_module_path();

// Loads the module and makes its backend; an error that names the module when it
// cannot be loaded.
DesktopBackend load_desktop_backend(DesktopOptions options);

}  // namespace postwren::platform::shell
