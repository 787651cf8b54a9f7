// Generic JSON values: nlohmann's ordered_json, the form in which records are written
// and any-JSON members are held.
#pragma once

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "base/json/node.hpp"
#include "base/json/parse.hpp"

namespace postwren::base::json {

using Value = nlohmann::ordered_json;

// The reader's view of an already-parsed value: no positions, object members in
// ascending byte order of their keys.
Node from_value(const Value& value);

// A generic value from a node: object keys in ascending byte order; of a key given
// twice the last value is kept.
Value to_value(const Node& node);

// Reads a text as a generic value.
std::expected<Value, Error> parse_value(std::string_view text, ParseOptions options = {});

}  // namespace postwren::base::json
