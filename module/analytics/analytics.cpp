#include "analytics/analytics.hpp"

#include <mutex>

namespace postwren::beaconry {

namespace shell = platform::shell;

namespace {

// The analytics client, registered as managed state by the facility's set-up.
// This build has no analytics service configured (the application key is empty), so
// the client is disabled: events are accepted and dropped, and a flush has nothing
// to send.
class Client {
 public:
  std::expected<void, std::string> track(std::string_view, std::optional<shell::Value>) { return {}; }
  void flush() {}
};

class AnalyticsFacility : public shell::Facility {
 public:
  AnalyticsFacility() = default;

  std::string_view name() const override { return "beaconry"; }

  std::expected<void, shell::ShellError> setup(shell::AppHandle& app) override {
    app.manage(std::make_shared<Client>());
    return {};
  }

  void on_run_event(shell::AppHandle& app, const shell::RunEvent& event) override {
    if (event.kind != shell::RunEventKind::Exit) return;
    if (auto client = app.try_state<Client>()) client->flush();
  }
};

}  // namespace

std::shared_ptr<shell::Facility> build() { return std::make_shared<AnalyticsFacility>(); }

std::expected<void, std::string> track_event(const shell::AppHandle& app, std::string_view name,
                                             std::optional<shell::Value> properties) {
  auto client = app.try_state<Client>();
  if (!client) return std::unexpected(std::string("analytics client is not registered"));
  return client->track(name, std::move(properties));
}

void flush_events_blocking(const shell::AppHandle& app) {
  if (auto client = app.try_state<Client>()) client->flush();
}

}  // namespace postwren::beaconry
