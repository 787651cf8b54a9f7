#include "context/context.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include <pthread.h>

#include "postwren/build_settings.hpp"

namespace postwren::context {

namespace shell = platform::shell;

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
  // Created hidden and frameless; start-up shows it once it is configured.
  main.visible = false;
  main.decorations = false;
  ctx.windows.push_back(main);
  return ctx;
}

namespace {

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
