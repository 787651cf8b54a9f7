/*
 * Makes the context from literal values and build constants, including an icon drawn pixel by
 * pixel. The threaded entry point starts a worker that calls the generator and stores the context
 * in a `Job` on the caller's stack; the caller joins the worker before it looks at the job, and
 * ends the process if the failure flag is set.
 */
#include "context/context.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include <pthread.h>

#include "postwren/build_settings.hpp"

namespace postwren::context {

namespace shell = platform::shell;

namespace {

// A 32 by 32 icon: a filled disc on a transparent ground.
shell::RgbaImage default_window_icon() {
  constexpr std::uint32_t kSize = 32;
  shell::RgbaImage icon{kSize, kSize, std::vector<std::uint8_t>(kSize * kSize * 4, 0)};
  for (std::uint32_t y = 0; y < kSize; ++y) {
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const double dx = x + 0.5 - kSize / 2.0, dy = y + 0.5 - kSize / 2.0;
      // Distances run from the pixel's centre to the image's centre at (16, 16), within a radius
      // of 15. In row 16, x = 0 gives 240.25 + 0.25, above 225, and stays transparent; x = 1 gives
      // 210.5 and is painted, at byte offset (16 * 32 + 1) * 4 = 2052.
      if (dx * dx + dy * dy > 15.0 * 15.0) continue;
      auto* px = &icon.pixels[(y * kSize + x) * 4];
      px[0] = 0x2e, px[1] = 0x7d, px[2] = 0x6b, px[3] = 0xff;
    }
  }
  return icon;
}

}  // namespace

shell::Context generate_context() {
  shell::Context ctx;
  ctx.product_name = std::string(build::kProductName);
  ctx.version = std::string(build::kVersion);
  ctx.identifier = std::string(build::kIdentifier);

  shell::WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = std::string(build::kProductName);
  main.width = 1200;
  main.height = 800;
  main.min_width = 900;
  main.min_height = 640;
  main.transparent = true;
  // Created hidden and frameless; start-up shows it once it is configured.
  main.visible = false;
  main.decorations = false;
  ctx.windows.push_back(main);
  ctx.default_window_icon = default_window_icon();
  return ctx;
}

namespace {

// `result` is a default context until the worker replaces it, so `failed` is what tells an unbuilt
// one from a finished one.
struct Job {
  shell::Context result;
  bool failed = false;
};

void* build_context(void* arg) {
  auto* job = static_cast<Job*>(arg);
  try {
    job->result = generate_context();
  } catch (const std::exception&) {
    job->failed = true;
  }
  return nullptr;
}

}  // namespace

shell::Context build_on_context_thread() {
  constexpr std::size_t kStackSize = 8 * 1024 * 1024;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackSize);
  Job job;
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_context, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::abort();
  }
  pthread_setname_np(thread, "context-builder");
  pthread_join(thread, nullptr);
  if (job.failed) {
    std::fprintf(stderr, "failed to create the generated context\n");
    std::exit(101);
  }
  return job.result;
}

}  // namespace postwren::context
