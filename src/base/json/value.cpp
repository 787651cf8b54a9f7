/*
 * Converts between Value, the library's insertion-ordered tree, and Node, the tree the parser
 * yields, by recursion through arrays and objects. Text comes in through parse_value, which runs
 * the parser and hands its Node to to_value; from_value goes the opposite way. Both conversions
 * sort object members by key, so the insertion order of a Value is lost on the way through a Node.
 */
#include "base/json/value.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <numeric>

namespace postwren::base::json {

Node from_value(const Value& value) {
  Node node;
  switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded: node.kind = Kind::Null; break;
    case Value::value_t::boolean:
      node.kind = Kind::Bool;
      node.boolean = value.get<bool>();
      break;
    case Value::value_t::number_unsigned:
      node.kind = Kind::Integer;
      node.uint_value = value.get<std::uint64_t>();
      break;
    // A signed value that is not negative goes into uint_value, so a number has one form however
    // the library stored it: 5 gives uint_value 5 either way, while -5 sets negative and
    // int_value. to_value picks the field by that flag.
    case Value::value_t::number_integer: {
      auto v = value.get<std::int64_t>();
      node.kind = Kind::Integer;
      if (v < 0) {
        node.negative = true;
        node.int_value = v;
      } else {
        node.uint_value = static_cast<std::uint64_t>(v);
      }
      break;
    }
    case Value::value_t::number_float:
      node.kind = Kind::Float;
      node.float_value = value.get<double>();
      break;
    case Value::value_t::string:
      node.kind = Kind::String;
      node.text = value.get_ref<const std::string&>();
      break;
    case Value::value_t::binary:
    case Value::value_t::array:
      node.kind = Kind::Array;
      for (const auto& item : value) node.items.push_back(from_value(item));
      break;
    case Value::value_t::object:
      node.kind = Kind::Object;
      for (const auto& [key, item] : value.items()) {
        node.members.push_back(Member{key, {}, from_value(item)});
      }
      std::stable_sort(node.members.begin(), node.members.end(),
                       [](const Member& a, const Member& b) { return a.key < b.key; });
      break;
  }
  return node;
}

Value to_value(const Node& node) {
  switch (node.kind) {
    case Kind::Null: return Value(nullptr);
    case Kind::Bool: return Value(node.boolean);
    case Kind::Integer: return node.negative ? Value(node.int_value) : Value(node.uint_value);
    case Kind::Float: return Value(node.float_value);
    case Kind::String: return Value(node.text);
    case Kind::Array: {
      Value out = Value::array();
      auto& items = out.get_ref<Value::array_t&>();
      items.reserve(node.items.size());
      for (const auto& item : node.items) items.push_back(to_value(item));
      return out;
    }
    case Kind::Object: {
      // Sorts indices rather than members, since the node is const and its subtrees would be
      // costly to copy. Stability keeps equal keys in text order, which the duplicate check below
      // relies on.
      std::vector<std::size_t> order(node.members.size());
      std::iota(order.begin(), order.end(), std::size_t{0});
      std::stable_sort(order.begin(), order.end(),
                       [&](std::size_t a, std::size_t b) { return node.members[a].key < node.members[b].key; });
      Value out = Value::object();
      auto& object = out.get_ref<Value::object_t&>();
      for (std::size_t k = 0; k < order.size(); ++k) {
        const Member& m = node.members[order[k]];
        // Of equal keys (adjacent after the stable sort) the last one in the text wins.
        if (k + 1 < order.size() && node.members[order[k + 1]].key == m.key) continue;
        // Appends without the key search that operator[] would make, which is possible because
        // duplicates were skipped: keys b, a, b give the order 1, 0, 2, the first b is passed
        // over, and a and the last b are added.
        object.push_back({m.key, to_value(m.value)});
      }
      return out;
    }
  }
  // Reached only when kind holds none of the enumerators above.
  return Value(nullptr);
}

std::expected<Value, Error> parse_value(std::string_view text, ParseOptions options) {
  auto node = parse(text, options);
  if (!node) return std::unexpected(std::move(node.error()));
  return to_value(*node);
}

}  // namespace postwren::base::json
