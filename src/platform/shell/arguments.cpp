#include "platform/shell/arguments.hpp"

namespace postwren::platform::shell {

std::expected<const Value*, std::string> Arguments::raw(std::string_view key) const {
  if (std::holds_alternative<Bytes>(payload_)) {
    return std::unexpected(invalid(key, "command " + std::string(command_) + " expected a value for key " +
                                            std::string(key) + " but the IPC call used a bytes payload"));
  }
  const auto& value = std::get<Value>(payload_);
  if (!value.is_object()) return nullptr;
  auto it = value.find(std::string(key));
  if (it == value.end()) return nullptr;
  return &*it;
}

std::string Arguments::invalid(std::string_view key, const std::string& reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + reason;
}

}  // namespace postwren::platform::shell
