// The usage-analytics facility ("beaconry"). This build carries no analytics service
// (its application key is empty), so tracking is disabled: events are dropped.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/app.hpp"

namespace postwren::beaconry {

// The facility for the shell builder.
std::shared_ptr<platform::shell::Facility> build();

// Queues one event on the application's analytics client.
std::expected<void, std::string> track_event(const platform::shell::AppHandle& app, std::string_view name,
                                             std::optional<platform::shell::Value> properties = std::nullopt);

// Sends every queued event now and waits until that is done.
void flush_events_blocking(const platform::shell::AppHandle& app);

}  // namespace postwren::beaconry
