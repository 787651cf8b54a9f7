// Whether the machine has a graphics device that draws in hardware. Without one, every
// OpenGL context is drawn by the processor (Mesa's llvmpipe), and a webview that
// composites its pages through OpenGL pays for it twice: it compiles its shaders with
// the processor before the first page shows (over a second on a fresh start) and holds
// the GL state in memory; drawing the page directly is faster there and costs less.
#pragma once

#include <filesystem>

namespace postwren::platform::shell {

// True when `devices` (the system's /dev) holds a render node of the kernel's
// graphics layer (dri/renderD128, ...) or a device of NVIDIA's own driver (nvidia0,
// ...): what a hardware OpenGL driver opens. A folder that cannot be read counts as
// holding none, as the driver could not open it either.
bool has_graphics_device(const std::filesystem::path& devices = "/dev");

}  // namespace postwren::platform::shell
