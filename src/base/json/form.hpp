// Form<T>: a record that is both read and written declared once. One table of the
// record's members (key, type, required / optional / defaulted) serves both its JSON
// reader (the Record toolkit: object and array forms, presence rules) and its writer
// (every member in declaration order). A record that is only ever read is declared
// with Record<T> (record_reader.hpp) alone. The settings sections use one table for their two spellings:
// the stored keys are snake_case and the front end's are the same keys in camelCase.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json/record_reader.hpp"
#include "base/json/text_writer.hpp"

namespace postwren::base::json {

enum class KeyStyle { Snake, Camel };

// "view_mode" in Snake style, "viewMode" in Camel style: each underscore removed and
// the letter after it upper-cased.
std::string key_in(KeyStyle style, std::string_view snake_key);

template <class V>
struct IsOptional : std::false_type {};
template <class V>
struct IsOptional<std::optional<V>> : std::true_type {};
template <class V>
struct IsList : std::false_type {};
template <class V>
struct IsList<std::vector<V>> : std::true_type {};
template <class V>
struct IsMap : std::false_type {};
template <class V>
struct IsMap<std::map<std::string, V>> : std::true_type {};

// The JSON of a member value. Records and enumerations of their own provide
// `to_value`, found by argument-dependent lookup.
template <class V>
Value json_of(const V& v) {
  if constexpr (std::is_same_v<V, float>) {
    return f32_value(v);
  } else if constexpr (std::is_arithmetic_v<V> || std::is_same_v<V, std::string> || std::is_same_v<V, Value>) {
    return Value(v);
  } else if constexpr (std::is_same_v<V, std::filesystem::path>) {
    return Value(v.native());
  } else if constexpr (IsOptional<V>::value) {
    return v ? json_of(*v) : Value(nullptr);
  } else if constexpr (IsList<V>::value) {
    Value out = Value::array();
    for (const auto& item : v) out.push_back(json_of(item));
    return out;
  } else if constexpr (IsMap<V>::value) {
    Value out = Value::object();
    for (const auto& [key, item] : v) out[key] = json_of(item);
    return out;
  } else {
    return to_value(v);
  }
}

// Reads a JSON string as a path.
struct PathReader {
  static Result<std::filesystem::path> read(const Node& node) {
    auto text = Reader<std::string>::read(node);
    if (!text) return std::unexpected(std::move(text.error()));
    return std::filesystem::path(std::move(*text));
  }
};

// Any JSON object, held as a generic value.
struct ObjectValueReader {
  static Result<Value> read(const Node& node) {
    if (node.kind != Kind::Object) return std::unexpected(invalid_type(node, "a map"));
    return to_value(node);
  }
};

template <class T>
class Form {
 public:
  explicit Form(
      std::string name, std::function<T()> prototype = [] { return T{}; })
      : record_(std::move(name), std::move(prototype)) {}

  template <class V, class R = Reader<V>>
  Form& required(std::string key, V T::*member) {
    record_.template required<V, R>(key, member);
    return write_member(std::move(key), member);
  }
  template <class V, class R = Reader<V>>
  Form& defaulted(std::string key, V T::*member) {
    record_.template defaulted<V, R>(key, member);
    return write_member(std::move(key), member);
  }
  // Written as null when absent.
  template <class V, class R = Reader<V>>
  Form& optional(std::string key, std::optional<V> T::*member) {
    record_.template optional<V, R>(key, member);
    return write_member(std::move(key), member);
  }
  template <class V, class R = Reader<V>>
  Form& optional_defaulted(std::string key, std::optional<V> T::*member) {
    record_.template optional_defaulted<V, R>(key, member);
    return write_member(std::move(key), member);
  }

  // A member that is a record read and written by `form`, which must outlive this one.
  // `presence` is Required or Defaulted.
  template <class V>
  Form& nested(std::string key, Presence presence, V T::*member, const Form<V>& form) {
    const Form<V>* inner = &form;
    record_.field(key, presence,
                  [member, inner](T& out, const Node& node) -> std::optional<Error> {
                    auto v = inner->read(node);
                    if (!v) return std::move(v.error());
                    out.*member = std::move(*v);
                    return std::nullopt;
                  },
                  {});
    writers_.push_back({std::move(key), [member, inner](const T& in) { return inner->write(in.*member); }});
    return *this;
  }
  // An optional nested record: null or a missing key or element means absent.
  template <class V>
  Form& nested_optional(std::string key, std::optional<V> T::*member, const Form<V>& form) {
    const Form<V>* inner = &form;
    record_.field(
        key, Presence::OptionalDefaulted,
        [member, inner](T& out, const Node& node) -> std::optional<Error> {
          auto v = inner->read(node);
          if (!v) return std::move(v.error());
          out.*member = std::move(*v);
          return std::nullopt;
        },
        [member](T& out) { out.*member = std::nullopt; });
    writers_.push_back({std::move(key), [member, inner](const T& in) -> std::optional<Value> {
                          if (!(in.*member)) return Value(nullptr);
                          return inner->write(*(in.*member));
                        }});
    return *this;
  }

  // The member added last is left out of the written object when it is absent.
  template <class V>
  Form& omit_when_absent(std::optional<V> T::*member) {
    auto write = std::move(writers_.back().write);
    writers_.back().write = [member, write](const T& in) -> std::optional<Value> {
      if (!(in.*member)) return std::nullopt;
      return write(in);
    };
    return *this;
  }

  Result<T> read(const Node& node) const { return record_.read(node); }

  // How many members the form reads and writes, each under its key.
  std::size_t member_count() const { return writers_.size(); }

  Value write(const T& value) const {
    Value out = Value::object();
    write_members(value, out);
    return out;
  }

  // The record as one alternative of an internally tagged variant: "type": `tag`
  // first, then the members as `write` gives them.
  Value write_tagged(std::string_view tag, const T& value) const {
    Value out = Value::object();
    out["type"] = tag;
    write_members(value, out);
    return out;
  }

 private:
  struct MemberWriter {
    std::string key;
    std::function<std::optional<Value>(const T&)> write;
  };

  void write_members(const T& value, Value& out) const {
    for (const auto& w : writers_) {
      if (auto v = w.write(value)) out[w.key] = std::move(*v);
    }
  }

  template <class M>
  Form& write_member(std::string key, M T::*member) {
    writers_.push_back({std::move(key), [member](const T& in) -> std::optional<Value> { return json_of(in.*member); }});
    return *this;
  }

  Record<T> record_;
  std::vector<MemberWriter> writers_;
};

// The two spellings of a section's form, each built once by `Make`.
template <class T, Form<T> (*Make)(KeyStyle)>
const Form<T>& styled_form(KeyStyle style) {
  static const Form<T> snake = Make(KeyStyle::Snake);
  static const Form<T> camel = Make(KeyStyle::Camel);
  return style == KeyStyle::Snake ? snake : camel;
}

}  // namespace postwren::base::json
