// The keyed arguments of one IPC call, read with the program's JSON record readers.
// The program's commands and the shell's own facilities read them alike, so a refused
// argument reads "invalid args `{key}` for command `{command}`: {reason}" wherever
// the call goes.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json/read.hpp"
#include "platform/shell/invocation.hpp"

namespace postwren::platform::shell {

class Arguments {
 public:
  // `command` is the name the texts give (for a facility, the part after "|").
  Arguments(std::string_view command, const Payload& payload) : command_(command), payload_(payload) {}

  std::string_view command() const { return command_; }

  // The value under `key`: nullptr when the key is missing or the payload is not an
  // object; an error text when the payload is a byte body.
  std::expected<const Value*, std::string> raw(std::string_view key) const;

  template <class T>
  std::expected<T, std::string> required(std::string_view key) const {
    auto value = raw(key);
    if (!value) return std::unexpected(value.error());
    if (!*value) {
      return std::unexpected(invalid(key, "command " + std::string(command_) + " missing required key " + std::string(key)));
    }
    return read<T>(key, **value);
  }

  // Missing and null are both absent.
  template <class T>
  std::expected<std::optional<T>, std::string> optional(std::string_view key) const {
    auto value = raw(key);
    if (!value) return std::unexpected(value.error());
    if (!*value || (*value)->is_null()) return std::optional<T>{};
    auto v = read<T>(key, **value);
    if (!v) return std::unexpected(v.error());
    return std::optional<T>{std::move(*v)};
  }

  // The text of a refused argument.
  std::string invalid(std::string_view key, const std::string& reason) const;

 private:
  template <class T>
  std::expected<T, std::string> read(std::string_view key, const Value& value) const {
    auto v = base::json::read_value<T>(value);
    if (!v) return std::unexpected(invalid(key, v.error().to_string()));
    return std::move(*v);
  }

  std::string_view command_;
  const Payload& payload_;
};

// Answers `call` with the refusal when `argument` could not be read; true then.
template <class T>
bool refused(Invocation& call, const std::expected<T, std::string>& argument) {
  if (argument) return false;
  call.reply->reject(argument.error());
  return true;
}

}  // namespace postwren::platform::shell
