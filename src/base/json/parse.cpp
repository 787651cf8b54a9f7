/*
 * Turns a JSON text into a tree of nodes in one left-to-right pass by recursive descent, and
 * supplies the out-of-line members of the error and node types. Each parsing step starts with the
 * cursor on the first byte of its construct and leaves it just past the last, so callers skip
 * whitespace in between. A failing step stores one error and returns false, which every caller
 * passes straight up until the entry step hands the error out. Positions come from the cursor and
 * the start of the current line, so both must move together at a line feed.
 */
#include "base/json/parse.hpp"

#include <charconv>
#include <cstring>
#include <iterator>
#include <optional>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace postwren::base::json {

std::string Error::message() const {
  if (!at_.known()) return reason_;
  return reason_ + " at line " + std::to_string(at_.line) + " column " + std::to_string(at_.column);
}

// Linear scan in text order, so of a duplicated key the earliest is found. A node that is not an
// object has no members and gives nullptr. The pointer leads into this node and lasts only as long
// as its member list is unchanged.
const Node* Node::find(std::string_view key) const {
  for (const auto& m : members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

namespace {

// Good for a single run: the cursor, line count and error are never reset, and a failed run moves
// the error out.
class Parser {
 public:
  Parser(std::string_view text, ParseOptions options) : s_(text), options_(options) {}

  std::expected<Node, Error> run() {
    Node root;
    skip_whitespace();
    if (!parse_value(root, 0)) return std::unexpected(std::move(*error_));
    skip_whitespace();
    // Only one value is allowed, so `1 2` fails here at column 3, after the whitespace behind the
    // first value was skipped.
    if (i_ < s_.size()) {
      fail_at("trailing characters", i_);
      return std::unexpected(std::move(*error_));
    }
    return root;
  }

 private:
  // Position of the byte at index `index` (which must not precede the current line).
  Position position_of(std::size_t index) const {
    // The column counts bytes, not characters. With a line starting at index 5, index 7 is column
    // 3.
    return Position{line_, static_cast<std::uint32_t>(index - line_start_ + 1)};
  }
  // Position of the last byte read; at the end of the text this names the last byte,
  // and an empty text gives column 0.
  Position last_read() const {
    if (i_ == 0) return Position{1, 0};
    // The last byte read is at i_ - 1, so the 1-based column (i_ - 1) - line_start_ + 1 shortens
    // to this. Just after a line feed it gives column 0 of the new line.
    return Position{line_, static_cast<std::uint32_t>(i_ - line_start_)};
  }

  // Returns false so that a caller can record the error and leave in one statement.
  bool fail_at(std::string message, std::size_t index) {
    error_.emplace(std::move(message), position_of(index));
    return false;
  }
  bool fail_eof(const char* what) {
    error_.emplace(std::string("EOF while parsing ") + what, last_read());
    return false;
  }

  void skip_whitespace() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
      } else if (c == '\n') {
        // Line feeds are consumed nowhere else: strings refuse raw control characters and the
        // other tokens cannot hold one. The line count is therefore complete. line_start_ must be
        // taken after the step past the line feed, or columns on the new line would be one too
        // high.
        ++i_;
        ++line_;
        line_start_ = i_;
      } else {
        break;
      }
    }
  }

  // Fills `out`, which must be a fresh node, from the value starting at i_. `depth` is the number
  // of arrays and objects already open around it, 0 for the root.
  bool parse_value(Node& out, std::size_t depth) {
    if (i_ >= s_.size()) return fail_eof("a value");
    switch (s_[i_]) {
      case '{': return parse_object(out, depth);
      case '[': return parse_array(out, depth);
      case '"':
        out.kind = Kind::String;
        if (!parse_string(out.text)) return false;
        out.at = last_read();
        return true;
      case 't': return parse_literal(out, "true", Kind::Bool, true);
      case 'f': return parse_literal(out, "false", Kind::Bool, false);
      case 'n': return parse_literal(out, "null", Kind::Null, false);
      default:
        if (s_[i_] == '-' || (s_[i_] >= '0' && s_[i_] <= '9')) return parse_number(out);
        return fail_at("expected value", i_);
    }
  }

  bool parse_literal(Node& out, std::string_view word, Kind kind, bool value) {
    for (std::size_t k = 0; k < word.size(); ++k) {
      if (i_ + k >= s_.size()) {
        // The cursor moves to the end first because the end-of-text error names the last byte
        // read: for the text `tr` it points at column 2, not at column 0.
        i_ = s_.size();
        return fail_eof("a value");
      }
      if (s_[i_ + k] != word[k]) return fail_at("expected value", i_ + k);
    }
    i_ += word.size();
    out.kind = kind;
    out.boolean = value;
    out.at = last_read();
    return true;
  }

  // The grammar is checked by hand before any conversion, since from_chars alone would stop
  // quietly at the first byte it does not understand. The scan also decides between integer and
  // float: a fraction or an exponent makes a float, even in `1.0` or `1e2`.
  bool parse_number(Node& out) {
    const std::size_t start = i_;
    bool negative = false;
    if (s_[i_] == '-') {
      negative = true;
      ++i_;
    }
    if (i_ >= s_.size()) return fail_eof("a value");
    if (s_[i_] == '0') {
      ++i_;
      // A leading zero must stand alone, so `01` is refused at its second digit.
      if (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') return fail_at("invalid number", i_);
    } else if (s_[i_] >= '1' && s_[i_] <= '9') {
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    } else {
      return fail_at("invalid number", i_);
    }
    bool is_float = false;
    if (i_ < s_.size() && s_[i_] == '.') {
      is_float = true;
      ++i_;
      if (i_ >= s_.size()) return fail_eof("a value");
      if (!(s_[i_] >= '0' && s_[i_] <= '9')) return fail_at("invalid number", i_);
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      is_float = true;
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size()) return fail_eof("a value");
      if (!(s_[i_] >= '0' && s_[i_] <= '9')) return fail_at("invalid number", i_);
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + i_;
    out.at = last_read();
    if (!is_float) {
      std::uint64_t magnitude = 0;
      // The sign is skipped because from_chars takes no minus for an unsigned type. A magnitude
      // above 64 bits, such as 18446744073709551616, reports an error code and falls through to
      // the float conversion below.
      auto [ptr, ec] = std::from_chars(first + (negative ? 1 : 0), last, magnitude);
      if (ec == std::errc() && ptr == last) {
        // -0 reads as the float -0.0, like an integer too large for 64 bits.
        if (!negative) {
          out.kind = Kind::Integer;
          out.uint_value = magnitude;
          return true;
        }
        // Negative integers reach down to -2^63, whose magnitude is one more than the largest
        // positive i64. The unsigned subtraction wraps without overflow: for 5 it gives 2^64 - 5,
        // which the cast turns into -5. Anything lower becomes a float.
        if (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
          out.kind = Kind::Integer;
          out.negative = true;
          out.int_value = static_cast<std::int64_t>(0 - magnitude);
          return true;
        }
      }
    }
    double value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value);
    // A number such as `1e400` has no double, and is refused rather than stored as infinity. The
    // cursor is already past the number, so i_ - 1 is its last digit.
    if (ec == std::errc::result_out_of_range || ptr != last) {
      return fail_at("number out of range", i_ - 1);
    }
    out.kind = Kind::Float;
    out.float_value = value;
    return true;
  }

  // Reads four hex digits after "\u"; i_ points at the first digit.
  std::optional<std::uint32_t> read_hex4() {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      if (i_ >= s_.size()) {
        fail_eof("a string");
        return std::nullopt;
      }
      // Upper and lower bounds need no check here: a negative result marks a byte that is no hex
      // digit, and four digits give at most 0xFFFF.
      int h = ascii::hex_digit_value(s_[i_]);
      if (h < 0) {
        fail_at("invalid escape", i_);
        return std::nullopt;
      }
      v = v * 16 + static_cast<std::uint32_t>(h);
      ++i_;
    }
    return v;
  }

  bool parse_escape(std::string& out) {
    // i_ points just past the backslash.
    if (i_ >= s_.size()) return fail_eof("a string");
    // The cursor steps past the escape letter at once, which is why the error for an unknown
    // letter points at i_ - 1.
    char c = s_[i_++];
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return fail_at("invalid escape", i_ - 1);
    }
    auto first = read_hex4();
    if (!first) return false;
    std::uint32_t cp = *first;
    // A trailing surrogate is meaningful only as the second half of a pair, which is consumed
    // further down, so one met here has no partner.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_at("lone trailing surrogate in hex escape", i_ - 1);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
        return fail_at("unexpected end of hex escape", i_ < s_.size() ? i_ : s_.size() - 1);
      }
      i_ += 2;
      auto second = read_hex4();
      if (!second) return false;
      if (*second < 0xDC00 || *second > 0xDFFF) return fail_at("lone leading surrogate in hex escape", i_ - 1);
      // Each half carries ten bits. For D83D DE00 the halves give 0x3D and 0x200; 0x3D shifted by
      // ten is 0xF400, and the sum with 0x10000 is 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
    }
    utf8::append(out, cp);
    return true;
  }

  // i_ points at the opening quote; on success it points past the closing quote.
  bool parse_string(std::string& out) {
    // The text is appended to `out`, never cleared first, so callers pass an empty string.
    ++i_;
    while (true) {
      // Copy the longest run of plain bytes in one go.
      std::size_t run = i_;
      while (run < s_.size()) {
        unsigned char c = static_cast<unsigned char>(s_[run]);
        // Bytes from 0x80 up end the run because they must be checked as UTF-8 sequences below.
        // The unsigned type matters: as a signed char they would compare as less than 0x20.
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++run;
      }
      out.append(s_.data() + i_, run - i_);
      i_ = run;
      if (i_ >= s_.size()) return fail_eof("a string");
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c == '\\') {
        ++i_;
        if (!parse_escape(out)) return false;
        continue;
      }
      if (c < 0x20) return fail_at("control character (\\u0000-\\u001F) found while parsing a string", i_);
      std::size_t len = utf8::sequence_length(s_.substr(i_));
      if (len == 0) return fail_at("invalid unicode code point", i_);
      out.append(s_.data() + i_, len);
      i_ += len;
    }
  }

  bool enter(std::size_t depth) {
    // The bound keeps hostile or broken nesting from exhausting the call stack. With a limit of
    // 128, depths 0 to 127 may open a bracket and the 129th nested one is refused; a limit of 0
    // allows scalars only.
    if (depth + 1 > options_.max_depth) return fail_at("recursion limit exceeded", i_);
    return true;
  }

  bool parse_array(Node& out, std::size_t depth) {
    if (!enter(depth)) return false;
    out.kind = Kind::Array;
    out.at = position_of(i_);
    ++i_;
    skip_whitespace();
    if (i_ < s_.size() && s_[i_] == ']') {
      out.end = position_of(i_);
      ++i_;
      return true;
    }
    // Elements gather on a scratch stack shared by all arrays of this parse, so each
    // array gets one allocation of its exact size.
    const std::size_t base = item_stack_.size();
    while (true) {
      skip_whitespace();
      if (i_ >= s_.size()) return fail_eof("a list");
      // Nested arrays use the stack too, so the element is parsed apart and pushed after.
      Node item;
      if (!parse_value(item, depth + 1)) return false;
      item_stack_.push_back(std::move(item));
      skip_whitespace();
      if (i_ >= s_.size()) return fail_eof("a list");
      if (s_[i_] == ',') {
        ++i_;
        skip_whitespace();
        // Without this check `[1,]` would fail one step later with the vaguer "expected value".
        if (i_ < s_.size() && s_[i_] == ']') return fail_at("trailing comma", i_);
        continue;
      }
      if (s_[i_] == ']') {
        out.end = position_of(i_);
        ++i_;
        // Only the elements from `base` up belong to this array. In `[1,[2,3]]` the inner array
        // starts with base 1, takes 2 and 3, and leaves the outer 1 in place.
        out.items.reserve(item_stack_.size() - base);
        std::move(item_stack_.begin() + static_cast<std::ptrdiff_t>(base), item_stack_.end(),
                  std::back_inserter(out.items));
        // Drops the moved-from elements so that the enclosing array finds the stack as it left it.
        item_stack_.resize(base);
        return true;
      }
      return fail_at("expected `,` or `]`", i_);
    }
  }

  // Works like the array case with its own stack. Duplicate keys are kept, because whether they
  // are an error is for the reader of the tree to decide.
  bool parse_object(Node& out, std::size_t depth) {
    if (!enter(depth)) return false;
    out.kind = Kind::Object;
    out.at = position_of(i_);
    ++i_;
    skip_whitespace();
    if (i_ < s_.size() && s_[i_] == '}') {
      out.end = position_of(i_);
      ++i_;
      return true;
    }
    const std::size_t base = member_stack_.size();
    while (true) {
      skip_whitespace();
      if (i_ >= s_.size()) return fail_eof("an object");
      if (s_[i_] != '"') return fail_at("key must be a string", i_);
      Member member;
      if (!parse_string(member.key)) return false;
      // Taken before whitespace is skipped, while the last byte read is still the closing quote.
      member.key_at = last_read();
      skip_whitespace();
      if (i_ >= s_.size()) return fail_eof("an object");
      if (s_[i_] != ':') return fail_at("expected `:`", i_);
      ++i_;
      skip_whitespace();
      if (!parse_value(member.value, depth + 1)) return false;
      member_stack_.push_back(std::move(member));
      skip_whitespace();
      if (i_ >= s_.size()) return fail_eof("an object");
      if (s_[i_] == ',') {
        ++i_;
        skip_whitespace();
        if (i_ < s_.size() && s_[i_] == '}') return fail_at("trailing comma", i_);
        continue;
      }
      if (s_[i_] == '}') {
        out.end = position_of(i_);
        ++i_;
        out.members.reserve(member_stack_.size() - base);
        std::move(member_stack_.begin() + static_cast<std::ptrdiff_t>(base), member_stack_.end(),
                  std::back_inserter(out.members));
        member_stack_.resize(base);
        return true;
      }
      return fail_at("expected `,` or `}`", i_);
    }
  }

  // A view, so the text must stay alive during the parse. The finished nodes copy their strings
  // and do not depend on it.
  std::string_view s_;
  ParseOptions options_;
  // Index of the next unread byte; equal to the text's size at the end.
  std::size_t i_ = 0;
  std::uint32_t line_ = 1;
  std::size_t line_start_ = 0;
  std::optional<Error> error_;
  std::vector<Node> item_stack_;
  std::vector<Member> member_stack_;
};

}  // namespace

std::expected<Node, Error> parse(std::string_view text, ParseOptions options) { return Parser(text, options).run(); }

}  // namespace postwren::base::json
