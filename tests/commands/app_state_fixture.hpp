// An application with a real AppState (settings, database, plugin registry, bridge)
// in a fresh data folder, built on the headless backend but not running: command
// bodies are called directly from the test.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "analytics/facility.hpp"
#include "commands/state.hpp"
#include "desktop/tray.hpp"
#include "infra/config/app_config.hpp"
#include "platform/keychain.hpp"
#include "platform/shell/builder.hpp"
#include "test_support/env.hpp"
#include "test_support/headless_app.hpp"
#include "test_support/log_capture.hpp"
#include "test_support/recording_backend.hpp"
#include "test_support/temp_dir.hpp"
#include "workspace/index_schema.hpp"

namespace postwren::test_support {

class AppStateFixture {
 public:
  // `with_tray`: build the state's tray icon (else it holds none).
  // The bridge gets the options `bridge_options` makes over the state's plugin
  // registry and plugins folder (default ones when none is given), except that it
  // listens for its default port, the settings' one, on a port the system picks. The
  // workspace sync talks to `github`. Secrets go to `keychain`.
  using BridgeOptionsMaker =
      std::function<bridge::manager::BridgeOptions(commands::SharedPluginRegistry, std::filesystem::path plugins_dir)>;

  explicit AppStateFixture(
      bool with_tray = true, const BridgeOptionsMaker& bridge_options = {},
      workspace_sync::github::Endpoint github = {},
      std::shared_ptr<platform::keychain::Keychain> keychain = std::make_shared<platform::keychain::MemoryKeychain>())
      : keychain_(std::move(keychain)) {
    env_.set("HOME", home_.path().c_str())
        .set("XDG_DATA_HOME", (home_.path() / "data").c_str())
        .set("LANG", "en_US.UTF-8")
        .set("LANGUAGE", nullptr)
        .set("LC_ALL", nullptr)
        .set("LC_MESSAGES", nullptr);
    auto backend = std::make_unique<RecordingBackend>();
    backend_ = backend.get();
    // The analytics facility as a build without an analytics key has it: tracking is off.
    app_ = platform::shell::Builder()
               .facility(beaconry::Builder("").build())
               .build(test_context(), std::move(backend))
               ->handle();

    // Loaded as the setup hook loads it: no settings.json yet.
    infra::config::SettingsFile settings_file(data_dir(), *keychain_);
    auto config = *settings_file.load_or_default();
    auto db = infra::db::DbConn::open_file(data_dir() / "workspace-index.db", workspace::index::kOwnTables);
    auto created = plugin::registry::PluginRegistry::create_in(data_dir());
    const auto plugins_dir = created->plugins_dir();
    auto registry = std::make_shared<base::Poisonable<plugin::registry::PluginRegistry>>(std::move(*created));
    auto options = bridge_options ? bridge_options(registry, plugins_dir) : bridge::manager::BridgeOptions{};
    options.default_port = 0;
    auto bridge =
        bridge::manager::ExtensionBridgeHandle::create(config.bridge.port, config.bridge.token, std::move(options));
    const std::string language = config.language;
    state_ = std::make_shared<commands::AppState>(data_dir(), keychain_, std::move(settings_file), std::move(config),
                                                  bridge, std::move(*db), std::move(registry), std::move(github));
    app_.manage(state_);

    if (with_tray) (void)desktop::tray::build(app_, state_->tray, language);
  }

  // The bridge's stored application handle and the state it manages keep each other
  // alive, so its threads would run on into the test process's exit.
  ~AppStateFixture() { state_->bridge->shutdown(); }
  AppStateFixture(const AppStateFixture&) = delete;
  AppStateFixture& operator=(const AppStateFixture&) = delete;

  platform::shell::AppHandle& app() { return app_; }
  commands::AppState& state() { return *state_; }
  RecordingBackend& backend() { return *backend_; }
  std::filesystem::path data_dir() const { return home_.path() / "data" / "example.postwren.test"; }
  const std::filesystem::path& home() const { return home_.path(); }
  ScopedLogCapture& logs() { return logs_; }

 private:
  TempDir home_;
  ScopedEnv env_;
  std::shared_ptr<platform::keychain::Keychain> keychain_;
  ScopedLogCapture logs_;
  RecordingBackend* backend_ = nullptr;
  platform::shell::AppHandle app_;
  std::shared_ptr<commands::AppState> state_;
};

}  // namespace postwren::test_support
