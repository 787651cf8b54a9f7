/*
 * Fills one context from compiled-in constants and the texts in a `Sources`, and hands it over
 * complete or not at all. The deep-link and updater settings start as typed structs, which forms
 * turn into the shell's generic values before they are stored under the facility's name. Parsing
 * the development URL and the version and resolving the capabilities can each end the build with
 * an error. The threaded entry point runs the same build elsewhere, passes input and result
 * through a `Job` on the caller's stack, and ends the process instead of returning a failure.
 */
#include "context/build.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <nlohmann/json.hpp>

#include "base/json/form.hpp"
#include "context/embedded.hpp"
#include "context/facility_commands.hpp"
#include "postwren/build_settings.hpp"

namespace postwren::context {

namespace json = base::json;
namespace shell = platform::shell;

namespace {

shell::WindowConfig main_window() {
  shell::WindowConfig main;
  main.label = "main";
  main.create = true;
  main.url = "index.html";
  main.title = std::string(build::kProductName);
  main.width = 1200;
  main.height = 800;
  main.min_width = 900;
  main.min_height = 640;
  // The page draws its own frame; the window is shown once start-up has configured it.
  main.transparent = true;
  main.visible = false;
  main.decorations = false;
  return main;
}

// The deep-link facility's settings: the schemes it answers to on the desktop, none on
// mobile.
struct DeepLinkSettings {
  struct Desktop {
    std::vector<std::string> schemes;
  };
  Desktop desktop;
  std::vector<shell::Value> mobile;
};

const json::Form<DeepLinkSettings::Desktop>& deep_link_desktop_form() {
  using D = DeepLinkSettings::Desktop;
  // Built on the first call and kept for the life of the program, so the reference handed out
  // stays valid; the language makes this first initialization safe when threads race for it.
  static const auto form = std::move(json::Form<D>("DeepLinkDesktop").required("schemes", &D::schemes));
  return form;
}

const json::Form<DeepLinkSettings>& deep_link_form() {
  using L = DeepLinkSettings;
  static const auto form =
      std::move(json::Form<L>("DeepLinkSettings")
                    .nested("desktop", json::Presence::Required, &L::desktop, deep_link_desktop_form())
                    .required("mobile", &L::mobile));
  return form;
}

// The updater's settings: where it looks for updates, the key their signatures are
// checked with, and how the installer runs on Windows.
struct UpdaterSettings {
  struct Windows {
    std::string install_mode;
  };
  std::vector<std::string> endpoints;
  std::string pubkey;
  Windows windows;
};

const json::Form<UpdaterSettings::Windows>& updater_windows_form() {
  using W = UpdaterSettings::Windows;
  // The key "installMode" is the spelling that goes into the written settings, separate from the
  // member's name: renaming the member leaves the settings as they are, changing the key does not.
  static const auto form = std::move(json::Form<W>("UpdaterWindows").required("installMode", &W::install_mode));
  return form;
}

const json::Form<UpdaterSettings>& updater_form() {
  using U = UpdaterSettings;
  static const auto form =
      std::move(json::Form<U>("UpdaterSettings")
                    .required("endpoints", &U::endpoints)
                    .required("pubkey", &U::pubkey)
                    .nested("windows", json::Presence::Required, &U::windows, updater_windows_form()));
  return form;
}

shell::Value deep_link_settings() {
  return deep_link_form().write(DeepLinkSettings{.desktop = {.schemes = {"postwren"}}});
}

// The updater is off while the build names no endpoint; then the list is empty.
shell::Value updater_settings() {
  UpdaterSettings settings{.pubkey = std::string(build::kUpdatePublicKey), .windows = {.install_mode = "passive"}};
  if (!build::kUpdateEndpoint.empty()) settings.endpoints.push_back(std::string(build::kUpdateEndpoint));
  return updater_form().write(settings);
}

}  // namespace

Sources built_in_sources() {
  return Sources{
      .version = std::string(build::kVersion),
      .dev_url = "http://localhost:1430/",
      .capabilities = built_in_capabilities(),
  };
}

// The checks run in a fixed order, URL, then version, then capabilities, so with several broken
// texts only the first is reported. The context is a local until the end, so a failure discards
// whatever was already filled in. The asset table is taken by value and moved in last.
std::expected<shell::Context, std::string> build_context(shell::AssetTable assets, const Sources& sources) {
  shell::Context context;
  shell::Config& config = context.config;
  config.product_name = std::string(build::kProductName);
  config.version = sources.version;
  config.identifier = std::string(build::kIdentifier);
  config.windows = {main_window()};

  config.app.macos_private_api = true;
  config.app.global_client_api = false;
  config.app.identifier_as_app_id = false;
  // No content security policy: the shell adds none to the pages it serves.
  config.security = shell::SecurityConfig{};

  auto dev_url = shell::parse_url(sources.dev_url);
  if (!dev_url) return std::unexpected("invalid development URL `" + sources.dev_url + "`: " + dev_url.error());
  config.build = shell::BuildConfig{"../dist", std::move(*dev_url)};

  config.bundle.active = true;
  config.bundle.targets = {"all"};
  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};

  config.plugins.emplace("deep-link", deep_link_settings());
  config.plugins.emplace("updater", updater_settings());

  // The version is used twice: as plain text in the configuration above and, parsed, in the
  // package information.
  auto version = shell::parse_semver(sources.version);
  if (!version) return std::unexpected(version.error());
  context.package = shell::PackageInfo{
      .name = std::string(build::kProductName),
      .version = std::move(*version),
      .authors = "PostWren Team",
      .description = "PostWren desktop app - sync articles to multiple platforms via Chrome extension bridge",
      .short_name = "postwren",
  };

  auto manifests = manifest_table();
  // Resolving reads the manifest table, so it has to come before the table is moved into the
  // access checker.
  auto capabilities = shell::resolve_capabilities(sources.capabilities, manifests);
  if (!capabilities) return std::unexpected(capabilities.error());
  context.access = shell::AccessChecker(std::move(manifests), std::move(*capabilities));

  context.default_window_icon = default_window_icon();
  context.assets = std::move(assets);
  return context;
}

namespace {

// What the two threads share. `sources` is borrowed and must outlive the build; `result` starts as
// an error, so a job that never ran cannot pass for a built context.
struct Job {
  shell::AssetTable assets;
  const Sources* sources;
  std::expected<shell::Context, std::string> result = std::unexpected(std::string("not built"));
};

void* run_job(void* arg) {
  auto* job = static_cast<Job*>(arg);
  // An exception must not leave a thread's start function, as that would terminate the program, so
  // it becomes an ordinary build error here and the waiting caller can report its text.
  try {
    job->result = build_context(std::move(job->assets), *job->sources);
  } catch (const std::exception& e) {
    job->result = std::unexpected(std::string(e.what()));
  }
  return nullptr;
}

}  // namespace

shell::Context build_on_context_thread(shell::AssetTable assets, const Sources& sources) {
  constexpr std::size_t kStackSize = 8 * 1024 * 1024;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackSize);
  // The job lives in this frame and the new thread writes to it through a pointer, so this
  // function must not return before the join.
  Job job{std::move(assets), &sources};
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, run_job, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::abort();
  }
  // Linux allows a thread name 16 bytes with the closing NUL; these 15 characters just fit. The
  // handle stays valid even if the thread has already finished, because it has not been joined
  // yet.
  pthread_setname_np(thread, "context-builder");
  pthread_join(thread, nullptr);
  // Only after the join is the result complete and free to read without a lock.
  if (!job.result) {
    std::fprintf(stderr, "failed to create the generated context: %s\n", job.result.error().c_str());
    // `_Exit` runs no exit handlers or static destructors and need not flush streams, so the
    // message is flushed first.
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(*job.result);
}

}  // namespace postwren::context
