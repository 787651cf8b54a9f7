// The strict JSON text reader.
//
// Exactly one value, optionally surrounded by spaces, tabs, line feeds and carriage
// returns. Strings must be valid UTF-8; numbers follow the JSON grammar, and a number
// without fraction or exponent that fits 64 bits is an integer. Errors carry the line
// and column of the fault.
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>

#include "base/json/node.hpp"

namespace postwren::base::json {

struct ParseOptions {
  // Arrays and objects nested deeper than this are refused ("recursion limit exceeded").
  std::size_t max_depth = 128;
};

std::expected<Node, Error> parse(std::string_view text, ParseOptions options = {});

}  // namespace postwren::base::json
