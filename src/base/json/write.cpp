/*
 * Turns a Value into text through the library's serialiser, either failing on ill-formed UTF-8 or
 * replacing it, and gives floating-point numbers their shortest decimal form.
 */
#include "base/json/write.hpp"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

namespace postwren::base::json {

namespace {

// A negative indent puts everything on one line. The strict handler throws on ill-formed UTF-8,
// and the catch turns that into an Error.
std::expected<std::string, Error> dump(const Value& value, int indent) {
  try {
    return value.dump(indent, ' ', false, Value::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    // nlohmann's messages carry a "[json.exception.type_error.316] " prefix.
    std::string what = e.what();
    if (auto pos = what.find("] "); pos != std::string::npos) what = what.substr(pos + 2);
    return std::unexpected(Error(what));
  }
}

}  // namespace

std::expected<std::string, Error> write_compact(const Value& value) { return dump(value, -1); }

std::expected<std::string, Error> write_pretty(const Value& value) { return dump(value, 2); }


std::string write_compact_lossy(const Value& value) {
  return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

// Widening 0.1f directly would print 0.10000000149011612; going through the text "0.1" yields the
// double 0.1 instead.
Value f32_value(float value) {
  if (!std::isfinite(value)) return Value(nullptr);
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  // The shortest float text, read as a double, is written back as that same text.
  double widened = 0;
  std::from_chars(buf, end, widened);
  return Value(widened);
}

std::string format_double(double value) {
  // Handled first, because the ".0" step below would otherwise turn "inf" into "inf.0".
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string out(buf, end);
  // Negative zero comes out of to_chars as "-0" and so becomes "-0.0".
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

}  // namespace postwren::base::json
