// The shell's wording for a call it cannot run as asked: arguments that are missing
// or of the wrong kind, state that was never registered. Facilities and the
// application's command handler answer with the same texts.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json/record_reader.hpp"
#include "platform/shell/invocation.hpp"

namespace postwren::platform::shell {

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);

// The reason for a required key that is missing or null.
std::string missing_key(std::string_view command, std::string_view key);

// "state not managed for field `{field}` on command `{command}`. You must call
// `.manage()` before using this command"
std::string state_not_managed(std::string_view command, std::string_view field);

// The member `key` of the call's arguments: nullptr when the key is missing or the
// arguments are not an object; the invalid-args text when they are a byte body.
std::expected<const Value*, std::string> argument(std::string_view command, const Payload& payload,
                                                  std::string_view key);

// The argument `key` read as a T: an error text (invalid-args) when it is missing,
// null or not a T.
template <class T>
std::expected<T, std::string> required_argument(std::string_view command, const Payload& payload,
                                                std::string_view key) {
  auto value = argument(command, payload, key);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected(invalid_args(command, key, missing_key(command, key)));
  auto read = base::json::read_value<T>(**value);
  if (!read) return std::unexpected(invalid_args(command, key, read.error().message()));
  return std::move(*read);
}

// The same for an argument that may be missing or null, which gives nothing.
template <class T>
std::expected<std::optional<T>, std::string> optional_argument(std::string_view command, const Payload& payload,
                                                               std::string_view key) {
  auto value = argument(command, payload, key);
  if (!value) return std::unexpected(value.error());
  if (!*value || (*value)->is_null()) return std::optional<T>{};
  auto read = base::json::read_value<T>(**value);
  if (!read) return std::unexpected(invalid_args(command, key, read.error().message()));
  return std::optional<T>{std::move(*read)};
}

// Answers `call` with the refusal when `argument` could not be read; true then.
template <class T>
bool refused(Invocation& call, const std::expected<T, std::string>& argument) {
  if (argument) return false;
  call.reply->reject(argument.error());
  return true;
}

}  // namespace postwren::platform::shell
