/*
 * Connects the analytics client to the shell's life cycle. Set-up registers the feedback page's
 * scheme, creates the client, starts its background flush and hands the same instance to the
 * application as managed state. Commands and the exit flush use the facility's own pointer, while
 * the free functions look the client up through the application handle, so both act on one queue.
 */
#include "analytics/facility.hpp"

#include <stdexcept>

#include "analytics/client.hpp"
#include "analytics/commands.hpp"
#include "analytics/system_properties.hpp"
#include "platform/shell/backend.hpp"

namespace postwren::beaconry {

namespace shell = platform::shell;

namespace {

// The facility is registered at start-up, before anything can track.
std::shared_ptr<BeaconryClient> client_of(const shell::AppHandle& app) {
  auto client = app.try_state<BeaconryClient>();
  // Tracking before set-up is a programming error, so it throws instead of becoming one of the
  // error strings that track_event returns.
  if (!client) throw std::logic_error("the analytics client was requested before it was managed");
  return client;
}

class BeaconryFacility : public shell::Facility {
 public:
  BeaconryFacility(std::string app_key, Options options) : app_key_(std::move(app_key)), options_(std::move(options)) {}

  std::string_view name() const override { return "beaconry"; }
  // The feedback page's scheme: its pages count as the program's own.
  std::string_view uri_scheme() const override { return kFeedbackScheme; }

  std::expected<void, shell::ShellError> setup(shell::AppHandle& app) override {
    app.backend().register_uri_scheme(std::string(kFeedbackScheme), serve_feedback_page);
    // The options are copied because the exit flush still needs them. An unusable key gives a
    // disabled configuration here and does not fail the set-up.
    const Config config = Config::make(app_key_, options_);
    // An unknown engine version does not stop the set-up; get_info receives an empty optional
    // instead.
    auto engine = app.backend().engine_version();
    auto client = BeaconryClient::create(config, app.context().config.version,
                                         get_info(engine ? std::optional<std::string>(*engine) : std::nullopt));
    if (!client) return std::unexpected(shell::ShellError{client.error()});
    client_ = std::move(*client);
    client_->start_polling(config.flush_interval);
    app.manage(client_);
    return {};
  }

  bool handle(shell::AppHandle& app, std::string_view command, shell::Invocation& call) override {
    return handle_command(app, client_, command, call);
  }

  void on_run_event(shell::AppHandle&, const shell::RunEvent& event) override {
    if (event.kind != shell::RunEventKind::Exit) return;
    // The time limit, 3 seconds by default, keeps a slow service from holding up the exit.
    client_->flush_blocking_with_timeout(options_.limits.exit_flush_limit);
  }

 private:
  const std::string app_key_;
  const Options options_;
  // Made by the set-up, which the shell runs before any command or run event.
  std::shared_ptr<BeaconryClient> client_;
};

}  // namespace

std::shared_ptr<shell::Facility> Builder::build() const {
  // The facility gets copies, so the builder stays usable and later changes to it do not reach a
  // facility already built.
  return std::make_shared<BeaconryFacility>(app_key_, options_);
}

std::expected<void, std::string> track_event(const shell::AppHandle& app, std::string_view name,
                                             std::optional<shell::Value> props) {
  return client_of(app)->track_event(name, std::move(props));
}

std::expected<void, std::string> open_feedback_window(const shell::AppHandle& app, FeedbackWindowLocale locale,
                                                      std::optional<FeedbackWindowTheme> theme) {
  // Passing the options struct selects the other overload, so this is no recursion.
  return open_feedback_window(app, FeedbackWindowOptions{locale, theme});
}

void flush_events_blocking(const shell::AppHandle& app) { client_of(app)->flush_blocking(); }

}  // namespace postwren::beaconry
