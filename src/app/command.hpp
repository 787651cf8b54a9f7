// How one IPC command is declared: its arguments in reading order and the operation
// that takes them. `bind_command` turns that into a body that decodes the call's arguments
// one after another (stopping at the first failure, whose text becomes the reply),
// runs the operation and writes its result as JSON.
//
//   bind_command(&commands::workspace::read_article, State{}, Key<std::string>{"relativePath"})
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/errors.hpp"
#include "base/json/record_reader.hpp"
#include "base/json/value_writers.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/arguments.hpp"

namespace postwren::app {

namespace shell = platform::shell;

// What a body sends back: the result's JSON text, or the failure text.
using Reply = std::expected<std::string, std::string>;

// The arguments of one call, decoded on demand.
class CallArgs {
 public:
  CallArgs(std::string_view command, const shell::Payload& payload, shell::AppHandle app,
           std::shared_ptr<shell::Window> window)
      : command_(command), payload_(payload), app_(std::move(app)), window_(std::move(window)) {}

  std::string_view command() const { return command_; }
  shell::AppHandle& handle() { return app_; }
  const std::shared_ptr<shell::Window>& window() const { return window_; }

  // Managed state of type S, or the shell's text for state that is not registered.
  template <class S>
  std::expected<std::shared_ptr<S>, std::string> state() const {
    if (auto s = app_.try_state<S>()) return s;
    return std::unexpected(shell::state_not_managed(command_, "state"));
  }

  template <class T>
  std::expected<T, std::string> required(std::string_view key) const {
    return shell::required_argument<T>(command_, payload_, key);
  }

  template <class T>
  std::expected<std::optional<T>, std::string> optional(std::string_view key) const {
    return shell::optional_argument<T>(command_, payload_, key);
  }

 private:
  std::string_view command_;
  const shell::Payload& payload_;
  shell::AppHandle app_;
  std::shared_ptr<shell::Window> window_;
};

// Argument kinds, in the order an operation takes them.
struct Handle {};  // the application handle
struct Window {};  // the calling window
template <class S>
struct StateOf {};  // the registered state of type S
template <class T>
struct Key {  // a required keyed argument
  std::string_view name;
};
template <class T>
struct OptionalKey {  // a keyed argument that may be missing or null
  std::string_view name;
};

namespace detail {

inline std::expected<shell::AppHandle, std::string> decode(CallArgs& a, Handle) { return a.handle(); }
inline std::expected<std::shared_ptr<shell::Window>, std::string> decode(CallArgs& a, Window) {
  if (!a.window()) return std::unexpected(std::string("the calling window no longer exists"));
  return a.window();
}
template <class S>
std::expected<std::shared_ptr<S>, std::string> decode(CallArgs& a, StateOf<S>) {
  return a.state<S>();
}
template <class T>
std::expected<T, std::string> decode(CallArgs& a, Key<T> k) {
  return a.required<T>(k.name);
}
template <class T>
std::expected<std::optional<T>, std::string> decode(CallArgs& a, OptionalKey<T> k) {
  return a.optional<T>(k.name);
}

// A decoded state is passed to the operation as a reference.
template <class V>
decltype(auto) pass(V& v) {
  return (v);
}
template <class S>
S& pass(std::shared_ptr<S>& s) {
  return *s;
}

inline std::string error_text(const std::string& e) { return e; }
inline std::string error_text(const AppError& e) { return e.message(); }

std::expected<std::string, std::string> to_json_text(const shell::Value& value);

// A result's JSON text: written by the result itself where it can, else from the
// value its Writer gives.
template <class T>
Reply result_text(const T& value) {
  if constexpr (base::json::WritesOwnText<T>) {
    auto text = compact_text(value);
    if (!text) return std::unexpected(text.error().message());
    return std::move(*text);
  } else {
    return to_json_text(base::json::Writer<T>::write(value));
  }
}

// A result shared with its keeper (a kept listing) is written as what it points to;
// no result is null.
template <class T>
Reply result_text(const std::shared_ptr<T>& value) {
  if (!value) return std::string("null");
  return result_text(*value);
}

// Writes an operation's outcome: nothing as null, a value as its JSON text, an error as text.
template <class R>
Reply finish(R&& result) {
  using Result = std::remove_cvref_t<R>;
  using T = typename Result::value_type;
  if (!result) return std::unexpected(error_text(result.error()));
  if constexpr (std::is_void_v<T>) {
    return std::string("null");
  } else {
    return result_text(*result);
  }
}

template <class Fn, class Decoded>
Reply decode_all(CallArgs&, Fn& fn, Decoded& decoded) {
  return std::apply([&](auto&... v) { return finish(fn(pass(v)...)); }, decoded);
}

template <class Fn, class Decoded, class Argument, class... Rest>
Reply decode_all(CallArgs& args, Fn& fn, Decoded& decoded, const Argument& argument, const Rest&... rest) {
  auto value = decode(args, argument);
  if (!value) return std::unexpected(value.error());
  auto next = std::tuple_cat(std::move(decoded), std::make_tuple(std::move(*value)));
  return decode_all(args, fn, next, rest...);
}

}  // namespace detail

using CommandBody = std::function<Reply(CallArgs&)>;

// A body that decodes `arguments` in order and calls `fn` with the decoded values.
template <class Fn, class... Arguments>
CommandBody bind_command(Fn fn, Arguments... arguments) {
  return [fn = std::move(fn), arguments...](CallArgs& args) mutable -> Reply {
    std::tuple<> none;
    return detail::decode_all(args, fn, none, arguments...);
  };
}

}  // namespace postwren::app
