// Writer<T> for the primitives, lists, optionals and maps: what a command result of
// such a type looks like as JSON.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json/write.hpp"

namespace postwren::base::json {

template <>
struct Writer<std::string> {
  static Value write(const std::string& v) { return Value(v); }
};

template <>
struct Writer<bool> {
  static Value write(bool v) { return Value(v); }
};

// bool also satisfies std::integral, so the second condition leaves it to the specialisation
// above. Character types do land here and are written as numbers: 'A' becomes 65.
template <class I>
  requires std::integral<I> && (!std::same_as<I, bool>)
struct Writer<I> {
  static Value write(I v) { return Value(v); }
};

// Goes through f32_value because a plain conversion to double would show the digits that widening
// adds.
template <>
struct Writer<float> {
  static Value write(float v) { return f32_value(v); }
};

template <>
struct Writer<double> {
  // A NaN or infinity stays a float inside the Value and turns into null only when the text is
  // written.
  static Value write(double v) { return Value(v); }
};

template <>
struct Writer<Value> {
  static Value write(const Value& v) { return v; }
};

// Absent is null.
template <class T>
struct Writer<std::optional<T>> {
  // A present item that itself writes as null, such as a non-finite float, looks the same as an
  // absent one.
  static Value write(const std::optional<T>& v) { return v ? Writer<T>::write(*v) : Value(nullptr); }
};

template <class T>
struct Writer<std::vector<T>> {
  static Value write(const std::vector<T>& items) {
    // Starting from an explicit array makes an empty list [] rather than null.
    Value out = Value::array();
    for (const auto& item : items) out.push_back(Writer<T>::write(item));
    return out;
  }
};

template <class T>
struct Writer<std::map<std::string, T>> {
  static Value write(const std::map<std::string, T>& items) {
    Value out = Value::object();
    // The map iterates in ascending key order and Value keeps insertion order, so the keys come
    // out sorted.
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

}  // namespace postwren::base::json
