// A JSON value as the strict reader sees it: members keep their text order and
// duplicates, and every value remembers where it stood in the text so that errors
// found while reading a record can name the line and column.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace postwren::base::json {

// 1-based line and byte column; line 0 means "no position" (a value that did not
// come from text, such as an IPC argument).
struct Position {
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  bool known() const { return line != 0; }
  friend bool operator==(const Position&, const Position&) = default;
};

// A reader or writer error: the message and, for text, where it happened.
class Error {
 public:
  explicit Error(std::string reason, Position at = {}) : reason_(std::move(reason)), at_(at) {}

  // What went wrong, without the position.
  const std::string& reason() const { return reason_; }
  Position position() const { return at_; }
  // The reason followed by " at line L column C" when the position is known.
  std::string message() const;

 private:
  std::string reason_;
  Position at_;
};

enum class Kind : std::uint8_t { Null, Bool, Integer, Float, String, Array, Object };

struct Member;

struct Node {
  Kind kind = Kind::Null;
  // Integer: `negative` tells which of the two fields holds it (negative values in
  // `int_value`, non-negative ones in `uint_value`), so the full u64 and i64 ranges fit.
  bool boolean = false;
  bool negative = false;
  union {
    std::int64_t int_value;
    std::uint64_t uint_value = 0;
    double float_value;
  };
  std::string text;             // String
  std::vector<Node> items;      // Array
  std::vector<Member> members;  // Object
  // Where an error about this value points: the last byte of a scalar token, the
  // opening bracket of an array or object.
  Position at;
  // The closing bracket of an array or object (errors about what is missing in it).
  Position end;

  bool is_null() const { return kind == Kind::Null; }
  // The first member with this key, or nullptr.
  const Node* find(std::string_view key) const;
};

struct Member {
  std::string key;
  Position key_at;  // the closing quote of the key
  Node value;
};

}  // namespace postwren::base::json
