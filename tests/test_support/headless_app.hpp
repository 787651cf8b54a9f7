// A headless application built in-process (not running) on the recording backend,
// whose data folders point into a fresh temporary folder.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/shell/app.hpp"
#include "platform/shell/builder.hpp"
#include "test_support/env.hpp"
#include "test_support/recording_backend.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::test_support {

// A context with one window "main", a one-pixel icon and an access checker without
// grants.
inline platform::shell::Context test_context() {
  static constexpr std::uint8_t kPixel[] = {0, 0, 0, 255};
  platform::shell::Context ctx;
  ctx.config.product_name = "PostWren";
  ctx.config.version = "1.0.0";
  ctx.config.identifier = "example.postwren.test";
  ctx.config.windows.push_back(platform::shell::WindowConfig{});
  ctx.default_window_icon = platform::shell::Image{kPixel, 1, 1};
  return ctx;
}

class HeadlessApp {
 public:
  explicit HeadlessApp(platform::shell::Context context = test_context()) {
    env_.set("HOME", home_.path().c_str()).set("XDG_DATA_HOME", (home_.path() / "data").c_str());
    auto backend = std::make_unique<RecordingBackend>();
    backend_ = backend.get();
    app_ = platform::shell::Builder().build(std::move(context), std::move(backend))->handle();
  }

  platform::shell::AppHandle& handle() { return app_; }
  RecordingBackend& backend() const { return *backend_; }
  std::filesystem::path data_dir() const { return home_.path() / "data" / "example.postwren.test"; }

 private:
  TempDir home_;
  ScopedEnv env_;
  platform::shell::AppHandle app_;
  RecordingBackend* backend_ = nullptr;
};

}  // namespace postwren::test_support
