// The record-reader toolkit: typed readers over `Node`, and `Record<T>`, which reads
// a record from its object form or from its array form (members in declaration order).
//
// Every reader works on nodes from text (errors carry the position) and on nodes
// made from an already-parsed value by `from_value` (no position).
//
// Messages:
//   invalid type: {found}, expected {expected}
//   invalid value: {found}, expected {expected}      (number out of range)
//   invalid length {n}, expected {expected}          (array form)
//   missing field `{key}`
//   duplicate field `{key}`
//   unknown variant `{name}`, expected one of `a`, `b`
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/json/node.hpp"
#include "base/json/parse.hpp"
#include "base/json/value.hpp"

namespace postwren::base::json {

template <class V>
using Result = std::expected<V, Error>;

// How a value is named in "invalid type" messages: null, boolean `true`, integer `5`,
// floating point `2.5`, string "x", sequence, map.
std::string describe(const Node& node);

Error invalid_type(const Node& node, std::string_view expected);
Error invalid_value(const Node& node, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected, Position at);
Error missing_field(std::string_view key, Position at);
Error duplicate_field(std::string_view key, Position at);
// `names` listed in backticks, joined by ", ".
Error unknown_variant(std::string_view name, const std::vector<std::string>& names, Position at);

// Reader<V>::read(node) reads one value of type V. Specialised below for the
// primitives, lists and maps; records specialise it with their own Record.
template <class V>
struct Reader;

template <>
struct Reader<std::string> {
  static Result<std::string> read(const Node& node);
};

template <>
struct Reader<bool> {
  static Result<bool> read(const Node& node);
};

template <class I>
constexpr std::string_view integer_type_name() {
  constexpr bool s = std::is_signed_v<I>;
  switch (sizeof(I)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

// Only JSON integers within the type's range: a number with a fraction or an exponent
// is an invalid type, one outside the range an invalid value.
template <class I>
requires std::integral<I> &&(!std::same_as<I, bool>)struct Reader<I> {
  static Result<I> read(const Node& node) {
    constexpr auto name = integer_type_name<I>();
    if (node.kind != Kind::Integer) return std::unexpected(invalid_type(node, name));
    if (node.negative) {
      if constexpr (std::is_signed_v<I>) {
        if (node.int_value >= std::numeric_limits<I>::min()) return static_cast<I>(node.int_value);
      }
      return std::unexpected(invalid_value(node, name));
    }
    if (node.uint_value <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
      return static_cast<I>(node.uint_value);
    }
    return std::unexpected(invalid_value(node, name));
  }
};

// Any JSON number.
template <>
struct Reader<double> {
  static Result<double> read(const Node& node);
};

// Any JSON number within the float range (beyond it: an invalid value).
template <>
struct Reader<float> {
  static Result<float> read(const Node& node);
};

// Any JSON value except that the caller decides what null means.
template <>
struct Reader<Value> {
  static Result<Value> read(const Node& node);
};

template <class V>
struct Reader<std::vector<V>> {
  static Result<std::vector<V>> read(const Node& node) {
    if (node.kind != Kind::Array) return std::unexpected(invalid_type(node, "a sequence"));
    std::vector<V> out;
    out.reserve(node.items.size());
    for (const auto& item : node.items) {
      auto v = Reader<V>::read(item);
      if (!v) return std::unexpected(std::move(v.error()));
      out.push_back(std::move(*v));
    }
    return out;
  }
};

// A list element or map value that may be null.
template <class V>
struct Reader<std::optional<V>> {
  static Result<std::optional<V>> read(const Node& node) {
    if (node.is_null()) return std::optional<V>{};
    auto v = Reader<V>::read(node);
    if (!v) return std::unexpected(std::move(v.error()));
    return std::optional<V>{std::move(*v)};
  }
};

// Maps keyed by id: of a key given twice the later entry wins.
template <class Map>
Result<Map> read_map(const Node& node) {
  if (node.kind != Kind::Object) return std::unexpected(invalid_type(node, "a map"));
  Map out;
  for (const auto& m : node.members) {
    auto v = Reader<typename Map::mapped_type>::read(m.value);
    if (!v) return std::unexpected(std::move(v.error()));
    out.insert_or_assign(m.key, std::move(*v));
  }
  return out;
}

template <class V>
struct Reader<std::map<std::string, V>> {
  static Result<std::map<std::string, V>> read(const Node& node) { return read_map<std::map<std::string, V>>(node); }
};

template <class V>
struct Reader<std::unordered_map<std::string, V>> {
  static Result<std::unordered_map<std::string, V>> read(const Node& node) {
    return read_map<std::unordered_map<std::string, V>>(node);
  }
};

// Parses a text and reads it with Reader<V>.
template <class V>
Result<V> read_text(std::string_view text, ParseOptions options = {}) {
  auto node = parse(text, options);
  if (!node) return std::unexpected(std::move(node.error()));
  return Reader<V>::read(*node);
}

// Reads an already-parsed value with Reader<V> (no positions; last of equal keys wins).
template <class V>
Result<V> read_value(const Value& value) {
  return Reader<V>::read(from_value(value));
}

// How a record member may be given.
enum class Presence {
  Required,           // key and array element must be present; null is an error
  Optional,           // missing key or null: absent; in array form the element must be there
  Defaulted,          // missing key or element: the prototype's value; null is an error
  OptionalDefaulted,  // missing or null: absent; the array element may be left off
};

// Reads a record of type T from an object (keys in any order, unknown keys skipped,
// a key given twice refused) or from an array of its members in declaration order.
template <class T>
class Record {
 public:
  using Apply = std::function<std::optional<Error>(T&, const Node&)>;
  using Clear = std::function<void(T&)>;

  // `name` is the record's type name ("struct {name}" in messages); `prototype` gives
  // the record whose values the defaulted members keep when they are missing.
  explicit Record(
      std::string name, std::function<T()> prototype = [] { return T{}; })
      : expected_("struct " + std::move(name)), prototype_(std::move(prototype)) {}

  template <class V, class R = Reader<V>>
  Record& required(std::string key, V T::*member) {
    return field(std::move(key), Presence::Required, assign<V, R>(member), {});
  }
  template <class V, class R = Reader<V>>
  Record& defaulted(std::string key, V T::*member) {
    return field(std::move(key), Presence::Defaulted, assign<V, R>(member), {});
  }
  template <class V, class R = Reader<V>>
  Record& optional(std::string key, std::optional<V> T::*member) {
    return field(std::move(key), Presence::Optional, assign<V, R>(member), reset(member));
  }
  template <class V, class R = Reader<V>>
  Record& optional_defaulted(std::string key, std::optional<V> T::*member) {
    return field(std::move(key), Presence::OptionalDefaulted, assign<V, R>(member), reset(member));
  }

  // A member with its own way of storing the value read (normalising, converting).
  // `clear` runs for an absent optional member.
  Record& field(std::string key, Presence presence, Apply apply, Clear clear) {
    fields_.push_back(Field{std::move(key), presence, std::move(apply), std::move(clear)});
    return *this;
  }

  const std::string& expected() const { return expected_; }

  Result<T> read(const Node& node) const {
    if (node.kind == Kind::Object) return read_object(node);
    if (node.kind == Kind::Array) return read_array(node);
    return std::unexpected(invalid_type(node, expected_));
  }

 private:
  struct Field {
    std::string key;
    Presence presence;
    Apply apply;
    Clear clear;
  };

  static bool accepts_null(Presence p) { return p == Presence::Optional || p == Presence::OptionalDefaulted; }

  template <class V, class R>
  static Apply assign(V T::*member) {
    return [member](T& out, const Node& n) -> std::optional<Error> {
      auto v = R::read(n);
      if (!v) return std::move(v.error());
      out.*member = std::move(*v);
      return std::nullopt;
    };
  }
  template <class V, class R>
  static Apply assign(std::optional<V> T::*member) {
    return [member](T& out, const Node& n) -> std::optional<Error> {
      auto v = R::read(n);
      if (!v) return std::move(v.error());
      out.*member = std::move(*v);
      return std::nullopt;
    };
  }
  template <class V>
  static Clear reset(std::optional<V> T::*member) {
    return [member](T& out) { out.*member = std::nullopt; };
  }

  std::optional<Error> read_member(T& out, const Field& f, const Node& value) const {
    if (value.is_null() && accepts_null(f.presence)) {
      f.clear(out);
      return std::nullopt;
    }
    return f.apply(out, value);
  }

  Result<T> read_object(const Node& node) const {
    T out = prototype_();
    std::vector<bool> seen(fields_.size(), false);
    for (const auto& m : node.members) {
      std::size_t index = fields_.size();
      for (std::size_t k = 0; k < fields_.size(); ++k) {
        if (fields_[k].key == m.key) {
          index = k;
          break;
        }
      }
      if (index == fields_.size()) continue;  // unknown keys are skipped
      if (seen[index]) return std::unexpected(duplicate_field(m.key, m.key_at));
      seen[index] = true;
      if (auto err = read_member(out, fields_[index], m.value)) return std::unexpected(std::move(*err));
    }
    for (std::size_t k = 0; k < fields_.size(); ++k) {
      if (seen[k]) continue;
      const Field& f = fields_[k];
      if (f.presence == Presence::Required) return std::unexpected(missing_field(f.key, node.end));
      if (accepts_null(f.presence)) f.clear(out);
    }
    return out;
  }

  Result<T> read_array(const Node& node) const {
    T out = prototype_();
    for (std::size_t k = 0; k < fields_.size(); ++k) {
      const Field& f = fields_[k];
      if (k < node.items.size()) {
        if (auto err = read_member(out, f, node.items[k])) return std::unexpected(std::move(*err));
        continue;
      }
      if (f.presence == Presence::Required || f.presence == Presence::Optional) {
        return std::unexpected(
            invalid_length(k, expected_ + " with " + std::to_string(fields_.size()) + " elements", node.end));
      }
      if (f.presence == Presence::OptionalDefaulted) f.clear(out);
    }
    if (node.items.size() > fields_.size()) {
      return std::unexpected(invalid_length(node.items.size(), "fewer elements in array", node.end));
    }
    return out;
  }

  std::string expected_;
  std::function<T()> prototype_;
  std::vector<Field> fields_;
};

// A unit enumeration: a JSON string naming the variant, or an object with exactly one
// member whose key names it and whose value is null.
template <class E>
class Enum {
 public:
  Enum(std::string name, std::vector<std::pair<std::string, E>> variants)
      : name_(std::move(name)), variants_(std::move(variants)) {
    for (const auto& v : variants_) names_.push_back(v.first);
  }

  Result<E> read(const Node& node) const {
    if (node.kind == Kind::String) return by_name(node.text, node.at);
    if (node.kind == Kind::Object) {
      if (node.members.size() != 1) return std::unexpected(invalid_value(node, "map with a single key"));
      const Member& m = node.members.front();
      auto v = by_name(m.key, m.key_at);
      if (!v) return v;
      if (!m.value.is_null()) return std::unexpected(invalid_type(m.value, "unit variant"));
      return v;
    }
    return std::unexpected(invalid_type(node, "string or map"));
  }

  // The JSON name of a variant.
  const std::string& name_of(E value) const {
    for (const auto& v : variants_) {
      if (v.second == value) return v.first;
    }
    return variants_.front().first;
  }

 private:
  Result<E> by_name(const std::string& text, Position at) const {
    for (const auto& v : variants_) {
      if (v.first == text) return v.second;
    }
    return std::unexpected(unknown_variant(text, names_, at));
  }

  std::string name_;
  std::vector<std::pair<std::string, E>> variants_;
  std::vector<std::string> names_;
};

}  // namespace postwren::base::json
