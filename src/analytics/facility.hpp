// The usage-analytics and feedback facility "beaconry". Start-up builds it from the
// application key and options and registers it with the shell; its set-up makes the
// analytics client (managed state) and starts the background flush, and on exit it
// sends the queue within a time limit. The rest of the program reaches it through
// the three operations below, on the application handle.
//
//   builder.facility(beaconry::Builder(key).with_options({.host = server}).build());
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "analytics/config.hpp"
#include "analytics/feedback_window.hpp"
#include "platform/shell/app.hpp"

namespace postwren::beaconry {

class Builder {
 public:
  explicit Builder(std::string app_key) : app_key_(std::move(app_key)) {}

  // Replaces every option given before, absent ones included.
  Builder& with_options(Options options) {
    options_ = std::move(options);
    return *this;
  }

  // The facility, named "beaconry".
  std::shared_ptr<platform::shell::Facility> build() const;

 private:
  std::string app_key_;
  Options options_;
};

// Queues one event; props must be absent or a JSON object. Tracking disabled: success.
std::expected<void, std::string> track_event(const platform::shell::AppHandle& app, std::string_view name,
                                             std::optional<platform::shell::Value> props = std::nullopt);

// Opens the feedback window, or focuses it when it is open (on the main thread).
std::expected<void, std::string> open_feedback_window(const platform::shell::AppHandle& app,
                                                      FeedbackWindowLocale locale,
                                                      std::optional<FeedbackWindowTheme> theme = std::nullopt);

// Sends every queued event now and returns when that is done, with no limit of its own.
void flush_events_blocking(const platform::shell::AppHandle& app);

}  // namespace postwren::beaconry
