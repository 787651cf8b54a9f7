#include "analytics/commands.hpp"

#include "analytics/client.hpp"
#include "analytics/feedback_window.hpp"
#include "base/blocking_pool.hpp"
#include "base/json/write.hpp"
#include "platform/shell/arguments.hpp"

namespace postwren::beaconry {

namespace shell = platform::shell;

namespace {

// The reply of a body that gives nothing back on success.
void answer(shell::Invocation& call, const std::expected<void, std::string>& result) {
  if (result) {
    call.reply->resolve("null");
  } else {
    call.reply->reject(result.error());
  }
}

std::expected<std::shared_ptr<BeaconryClient>, std::string> managed_client(const shell::AppHandle& app,
                                                                           std::string_view command) {
  if (auto client = app.try_state<BeaconryClient>()) return client;
  return std::unexpected(shell::state_not_managed(command, "client"));
}

std::expected<void, std::string> track_event(const shell::AppHandle& app, const shell::Invocation& call) {
  constexpr std::string_view kCommand = "track_event";
  auto client = managed_client(app, kCommand);
  if (!client) return std::unexpected(client.error());
  auto name = shell::required_argument<std::string>(kCommand, call.payload, "name");
  if (!name) return std::unexpected(name.error());
  auto props = shell::optional_argument<Value>(kCommand, call.payload, "props");
  if (!props) return std::unexpected(props.error());
  return (*client)->track_event(*name, std::move(*props));
}

std::expected<void, std::string> open_window(const shell::AppHandle& app, const shell::Invocation& call) {
  auto options = shell::optional_argument<FeedbackWindowOptions>("open_feedback_window", call.payload, "options");
  if (!options) return std::unexpected(options.error());
  return open_feedback_window(app, std::move(*options));
}

void submit_feedback(const shell::AppHandle& app, shell::Invocation& call) {
  constexpr std::string_view kCommand = "submit_feedback";
  auto client = managed_client(app, kCommand);
  if (!client) {
    call.reply->reject(client.error());
    return;
  }
  auto payload = shell::required_argument<FeedbackPayload>(kCommand, call.payload, "payload");
  if (!payload) {
    call.reply->reject(payload.error());
    return;
  }
  auto response = (*client)->submit_feedback(std::move(*payload));
  if (response) {
    call.reply->resolve(base::json::write_compact_lossy(to_value(*response)));
  } else {
    call.reply->reject(response.error());
  }
}

}  // namespace

bool handle_command(shell::AppHandle& app, std::string_view command, shell::Invocation& call) {
  if (command == "track_event") {
    answer(call, track_event(app, call));
  } else if (command == "open_feedback_window") {
    answer(call, open_window(app, call));
  } else if (command == "submit_feedback") {
    base::blocking_pool::spawn([app, call = std::move(call)]() mutable { submit_feedback(app, call); });
  } else {
    return false;
  }
  return true;
}

}  // namespace postwren::beaconry
