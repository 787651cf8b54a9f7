// JSON writers. Records build a `Value` with their keys in declared order; these
// functions turn it into text: compact (no white space between tokens) or pretty
// (two blanks per level, ": " after keys, empty containers as {} and [], no line
// break at the end). Text outside ASCII is written as UTF-8, not escaped.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/node.hpp"
#include "base/json/value.hpp"

namespace postwren::base::json {

// Fails only when a string in the value is not valid UTF-8.
std::expected<std::string, Error> write_compact(const Value& value);
std::expected<std::string, Error> write_pretty(const Value& value);
// Compact, with every ill-formed UTF-8 sequence written as U+FFFD; never fails.
std::string write_compact_lossy(const Value& value);

// Appends `text` as a JSON string, escaped as the writers above escape it: \" \\ \b \f
// \n \r \t, the other control characters as \u00xx, everything else as it stands. For
// results written straight into one text rather than through a Value. False when
// `text` is not valid UTF-8; `out` then ends in an unfinished string.
bool append_string(std::string& out, std::string_view text);

// The value of a 32-bit float as JSON: the shortest decimal that reads back as the
// same float (0.7f is written 0.7, not 0.699999988079071); a non-finite value is null.
Value f32_value(float value);

// Writer<T>::write(value) gives the JSON value of a T. Declared for the primitives,
// lists, optionals and maps in writers.hpp; records declare their own specialisation
// beside their type.
template <class T>
struct Writer;

// The shortest text that reads back as the same double, with ".0" when it would
// otherwise look like an integer ("2.5", "1.0", "1e+100").
std::string format_double(double value);

}  // namespace postwren::base::json
