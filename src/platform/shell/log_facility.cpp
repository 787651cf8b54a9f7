/*
 * Connects the logger to the console and to optional files, and turns the front end's "log"
 * command into log records. setup builds the full list of sinks before installing it; handle
 * checks the message and the level, then writes the record under the webview target.
 */
#include "platform/shell/log_facility.hpp"

#include <filesystem>
#include <system_error>

#include "platform/shell/arguments.hpp"

namespace postwren::platform::shell {

namespace {

constexpr std::string_view kWebviewTarget = "webview";

// The front end numbers its levels 1 (trace) to 5 (error).
std::optional<base::log::Level> level_from_webview(const Value& v) {
  using base::log::Level;
  // A level written as 3.0 is a floating-point value to the parser and is refused.
  if (!v.is_number_integer()) return std::nullopt;
  switch (v.get<int>()) {
    case 1: return Level::Trace;
    case 2: return Level::Debug;
    case 3: return Level::Info;
    case 4: return Level::Warn;
    case 5: return Level::Error;
    default: return std::nullopt;
  }
}

}  // namespace

std::expected<void, ShellError> LogFacility::setup(AppHandle& app) {
  std::vector<std::shared_ptr<base::log::Sink>> sinks;
  sinks.push_back(std::make_shared<base::log::StreamSink>(options_.console));
  if (!options_.file_names.empty()) {
    auto folder = app.path().app_log_dir();
    if (!folder) return std::unexpected(ShellError{folder.error()});
    std::error_code ec;
    // A folder that already exists is no error here.
    std::filesystem::create_directories(*folder, ec);
    if (ec) return std::unexpected(ShellError{"create log folder " + folder->string() + ": " + ec.message()});
    for (const auto& name : options_.file_names) {
      sinks.push_back(std::make_shared<base::log::FileSink>(*folder / (name + ".log"), options_.file_limit));
    }
  }
  // Comes last, so a failure above installs nothing, not even the console sink.
  base::log::install(options_.filter, std::move(sinks));
  return {};
}

bool LogFacility::handle(AppHandle&, std::string_view command, Invocation& call) {
  // False leaves the reply slot untouched. From here on each path answers the call and returns
  // true, also when it is rejected.
  if (command != "log") return false;
  const Value* args = std::get_if<Value>(&call.payload);
  if (!args || !args->is_object() || !args->contains("message") || !(*args)["message"].is_string()) {
    call.reply->reject(invalid_args("log", "message", "expected a string"));
    return true;
  }
  // A missing level counts as 3 (info); one of the wrong type is rejected.
  auto level = level_from_webview(args->value("level", Value(3)));
  if (!level) {
    call.reply->reject(invalid_args("log", "level", "expected a level from 1 to 5"));
    return true;
  }
  base::log::write(*level, kWebviewTarget, (*args)["message"].get<std::string>());
  call.reply->resolve("null");
  return true;
}

}  // namespace postwren::platform::shell
