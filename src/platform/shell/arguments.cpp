/*
 * Finds one argument in a call's payload and words the refusals for calls that cannot run.
 * `argument` keeps three outcomes apart, an error for a bytes payload, nullptr for an absent key
 * and otherwise a pointer, which the header's templates turn into typed values or refusals.
 */
#include "platform/shell/arguments.hpp"

namespace postwren::platform::shell {

std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string missing_key(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string state_not_managed(std::string_view command, std::string_view field) {
  return "state not managed for field `" + std::string(field) + "` on command `" + std::string(command) +
         "`. You must call `.manage()` before using this command";
}

std::expected<const Value*, std::string> argument(std::string_view command, const Payload& payload,
                                                  std::string_view key) {
  if (std::holds_alternative<Bytes>(payload)) {
    return std::unexpected(invalid_args(command, key,
                                        "command " + std::string(command) + " expected a value for key " +
                                            std::string(key) + " but the IPC call used a bytes payload"));
  }
  const auto& value = std::get<Value>(payload);
  if (!value.is_object()) return nullptr;
  auto it = value.find(std::string(key));
  if (it == value.end()) return nullptr;
  // Points into `payload`, so it holds only while that payload lives unchanged. A JSON null member
  // still gives a non-null pointer.
  return &*it;
}

}  // namespace postwren::platform::shell
