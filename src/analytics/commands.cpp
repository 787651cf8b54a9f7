/*
 * Maps the three command names to the client and the feedback window and turns each outcome into a
 * resolve or reject on the call's reply. The client, where one is needed, is checked before the
 * arguments, and the first failure ends the command with its message. Two commands are answered
 * before handle_command returns; submit_feedback takes the call along to the blocking pool and
 * replies from there.
 */
#include "analytics/commands.hpp"

#include "analytics/client.hpp"
#include "analytics/feedback_window.hpp"
#include "base/blocking_pool.hpp"
#include "base/json/text_writer.hpp"
#include "platform/shell/arguments.hpp"

namespace postwren::beaconry {

namespace shell = platform::shell;

namespace {

// The reply of a body that gives nothing back on success.
void answer(shell::Invocation& call, const std::expected<void, std::string>& result) {
  if (result) {
    // Replies carry JSON text, so a command without a result answers with the literal null.
    call.reply->resolve("null");
  } else {
    call.reply->reject(result.error());
  }
}

// The client the command needs, or the shell's error for a client that is not there.
std::expected<BeaconryClient*, std::string> client_for(const std::shared_ptr<BeaconryClient>& client,
                                                       std::string_view command) {
  // The pointer is borrowed and stays valid only while the caller's shared_ptr does.
  if (client) return client.get();
  return std::unexpected(shell::state_not_managed(command, "client"));
}

std::expected<void, std::string> track_event(const std::shared_ptr<BeaconryClient>& facility_client,
                                             const shell::Invocation& call) {
  constexpr std::string_view kCommand = "track_event";
  auto client = client_for(facility_client, kCommand);
  if (!client) return std::unexpected(client.error());
  auto name = shell::required_argument<std::string>(kCommand, call.payload, "name");
  if (!name) return std::unexpected(name.error());
  // Absent props are no error and reach the client as an empty optional; whether present ones are
  // an object is checked there.
  auto props = shell::optional_argument<Value>(kCommand, call.payload, "props");
  if (!props) return std::unexpected(props.error());
  return (*client)->track_event(*name, std::move(*props));
}

std::expected<void, std::string> open_window(const shell::AppHandle& app, const shell::Invocation& call) {
  auto options = shell::optional_argument<FeedbackWindowOptions>("open_feedback_window", call.payload, "options");
  if (!options) return std::unexpected(options.error());
  return open_feedback_window(app, std::move(*options));
}

// Answers the reply itself, because its success carries a value that answer() has no place for.
void submit_feedback(const std::shared_ptr<BeaconryClient>& facility_client, shell::Invocation& call) {
  constexpr std::string_view kCommand = "submit_feedback";
  auto client = client_for(facility_client, kCommand);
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

bool handle_command(const shell::AppHandle& app, const std::shared_ptr<BeaconryClient>& client,
                    std::string_view command, shell::Invocation& call) {
  if (command == "track_event") {
    answer(call, track_event(client, call));
  } else if (command == "open_feedback_window") {
    answer(call, open_window(app, call));
  } else if (command == "submit_feedback") {
    // The task owns what it uses: its copy of the shared_ptr keeps the client alive until the
    // upload has ended, and the call is moved in, so the caller must not reply through it once
    // this returns true.
    base::blocking_pool::spawn([client, call = std::move(call)]() mutable { submit_feedback(client, call); });
  } else {
    // The call has not been touched on this path, so the caller can still answer it.
    return false;
  }
  return true;
}

}  // namespace postwren::beaconry
