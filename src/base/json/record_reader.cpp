/*
 * Converts parsed nodes to the primitive types and words the errors that the record, list and
 * enumeration readers report. Each primitive reader checks the node's kind before touching its
 * payload, and on a mismatch returns an error built from a description of what was found and the
 * node's own position. No conversion between kinds takes place, except that integers are accepted
 * where a floating point number is wanted.
 */
#include "base/json/record_reader.hpp"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/json/text_writer.hpp"

namespace postwren::base::json {

namespace {

// A string the way the messages quote it: in double quotes, with quotes, backslashes
// and control characters escaped.
std::string quote_for_message(std::string_view s) {
  std::string out = "\"";
  // Iterating as unsigned char keeps UTF-8 bytes from 0x80 up out of the control character test,
  // so they are copied unchanged.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          static const char* hex = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += hex[c >> 4];
          out += hex[c & 0xF];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string describe(const Node& node) {
  switch (node.kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return node.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Integer:
      // The sign flag selects the union field, as reading the wrong one would show -1 as
      // 18446744073709551615.
      return "integer `" + (node.negative ? std::to_string(node.int_value) : std::to_string(node.uint_value)) + "`";
    case Kind::Float: return "floating point `" + format_double(node.float_value) + "`";
    case Kind::String: return "string " + quote_for_message(node.text);
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "null";
}

Error invalid_type(const Node& node, std::string_view expected) {
  return Error("invalid type: " + describe(node) + ", expected " + std::string(expected), node.at);
}

Error invalid_value(const Node& node, std::string_view expected) {
  return Error("invalid value: " + describe(node) + ", expected " + std::string(expected), node.at);
}

Error invalid_length(std::size_t length, std::string_view expected, Position at) {
  return Error("invalid length " + std::to_string(length) + ", expected " + std::string(expected), at);
}

Error missing_field(std::string_view key, Position at) { return Error("missing field `" + std::string(key) + "`", at); }

Error duplicate_field(std::string_view key, Position at) {
  return Error("duplicate field `" + std::string(key) + "`", at);
}

// The names keep the order they are given in, and the position is the caller's, since the name may
// come from a string value or from an object key.
Error unknown_variant(std::string_view name, const std::vector<std::string>& names, Position at) {
  std::string list;
  for (const auto& n : names) {
    if (!list.empty()) list += ", ";
    list += "`" + n + "`";
  }
  return Error("unknown variant `" + std::string(name) + "`, expected one of " + list, at);
}

Result<std::string> Reader<std::string>::read(const Node& node) {
  if (node.kind != Kind::String) return std::unexpected(invalid_type(node, "a string"));
  return node.text;
}

Result<bool> Reader<bool>::read(const Node& node) {
  if (node.kind != Kind::Bool) return std::unexpected(invalid_type(node, "a boolean"));
  return node.boolean;
}

Result<double> Reader<double>::read(const Node& node) {
  if (node.kind == Kind::Float) return node.float_value;
  if (node.kind == Kind::Integer) {
    // Integers beyond 2^53 may be rounded to the nearest double.
    return node.negative ? static_cast<double>(node.int_value) : static_cast<double>(node.uint_value);
  }
  return std::unexpected(invalid_type(node, "f64"));
}

Result<float> Reader<float>::read(const Node& node) {
  if (node.kind != Kind::Float && node.kind != Kind::Integer) return std::unexpected(invalid_type(node, "f32"));
  // The kind check above leaves only numbers, which the double reader accepts, so the result is
  // used without testing for an error.
  auto v = Reader<double>::read(node);
  // A number beyond the float range has no float to become (it would be written as null).
  if (std::abs(*v) > std::numeric_limits<float>::max()) return std::unexpected(invalid_value(node, "f32"));
  // Narrowing may lose digits, which is accepted; only the range is checked.
  return static_cast<float>(*v);
}

Result<Value> Reader<Value>::read(const Node& node) { return to_value(node); }

}  // namespace postwren::base::json
