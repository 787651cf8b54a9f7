// Writer<T> for the primitives, lists, optionals, maps, shared results and records
// with their own `to_value`: what a command result of such a type looks like as JSON.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "base/json/text_writer.hpp"

namespace postwren::base::json {

template <>
struct Writer<std::string> {
  static Value write(const std::string& v) { return Value(v); }
};

template <>
struct Writer<bool> {
  static Value write(bool v) { return Value(v); }
};

template <class I>
requires std::integral<I> &&(!std::same_as<I, bool>)struct Writer<I> {
  static Value write(I v) { return Value(v); }
};

template <>
struct Writer<float> {
  static Value write(float v) { return f32_value(v); }
};

template <>
struct Writer<double> {
  static Value write(double v) { return Value(v); }
};

template <>
struct Writer<Value> {
  static Value write(const Value& v) { return v; }
};

// Absent is null.
template <class T>
struct Writer<std::optional<T>> {
  static Value write(const std::optional<T>& v) { return v ? Writer<T>::write(*v) : Value(nullptr); }
};

template <class T>
struct Writer<std::vector<T>> {
  static Value write(const std::vector<T>& items) {
    Value out = Value::array();
    for (const auto& item : items) out.push_back(Writer<T>::write(item));
    return out;
  }
};

template <class T>
struct Writer<std::map<std::string, T>> {
  static Value write(const std::map<std::string, T>& items) {
    Value out = Value::object();
    for (const auto& [key, item] : items) out[key] = Writer<T>::write(item);
    return out;
  }
};

// A hash map is written in its own iteration order.
template <class T>
struct Writer<std::unordered_map<std::string, T>> {
  static Value write(const std::unordered_map<std::string, T>& items) {
    Value out = Value::object();
    for (const auto& [key, item] : items) out[key] = Writer<T>::write(item);
    return out;
  }
};

// A record or enumeration that writes itself (from its form) by a `to_value` found by
// argument-dependent lookup.
template <class T>
concept WritesItself = requires(const T& v) {
  { to_value(v) } -> std::same_as<Value>;
};

template <class T>
requires WritesItself<T>
struct Writer<T> {
  static Value write(const T& v) { return to_value(v); }
};

// A result that writes its compact JSON text itself, by a `compact_text` found by
// argument-dependent lookup, giving the text its Value would: for results so large (a
// listing of thousands of records) that building the Value costs more than the text.
template <class T>
concept WritesOwnText = requires(const T& v) {
  { compact_text(v) } -> std::same_as<std::expected<std::string, Error>>;
};

}  // namespace postwren::base::json
