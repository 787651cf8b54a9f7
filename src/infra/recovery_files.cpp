/*
 * Turns a recovery copy into file names, meta JSON and journal bytes, and back; it works on text
 * in memory and leaves reading and writing files to its callers. A keep's changes are encoded by
 * `journal_record`, and `replay` later reads such records from the front and runs each through
 * `apply` to rebuild the body. `replay` takes every byte it is given as part of a record, so a
 * caller must first cut the journal to the meta's `journal_bytes`. Damage comes back as an error,
 * never as a partly rebuilt body.
 */
#include "infra/recovery_files.hpp"

#include <cstring>

#include "base/digest.hpp"
#include "base/json/form.hpp"
#include "base/json/text_writer.hpp"

namespace postwren::infra::recovery {

namespace {

constexpr std::string_view kMetaExtension = ".meta";
// A digest in lower-case hexadecimal.
constexpr std::size_t kIdLength = 64;

// One table serves both writing and reading, so a key changed here changes both and no longer
// matches meta files already on disk. It is built on the first call and then shared.
const base::json::Form<CopyMeta>& meta_form() {
  using M = CopyMeta;
  static const auto form = std::move(base::json::Form<M>("CopyMeta")
                                         .required("workspace", &M::workspace)
                                         .required("relativePath", &M::relative_path)
                                         .required("fields", &M::fields)
                                         .optional("readFrom", &M::read_from)
                                         .required("keptAt", &M::kept_at)
                                         .required("revision", &M::revision)
                                         .required("bodyBytes", &M::body_bytes)
                                         .required("generation", &M::generation)
                                         .required("journalBytes", &M::journal_bytes));
  return form;
}

void put_u64(std::string& out, std::uint64_t value) {
  // Shifting fixes the order as low byte first whatever the machine's own order: 0x0102 becomes 02
  // 01 and six zero bytes.
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void put_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Reads the journal from the front, failing once a read would pass its end.
class JournalReader {
 public:
  explicit JournalReader(std::string_view journal) : rest_(journal) {}

  bool done() const { return rest_.empty(); }

  std::optional<std::uint64_t> u64() { return little_endian(8); }
  std::optional<std::uint32_t> u32() {
    auto value = little_endian(4);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
  }
  std::optional<std::string_view> bytes(std::uint64_t length) {
    // The length may come from the journal itself, so it is compared with what is left before any
    // use. A failed read takes nothing, which means a shorter read after it can still succeed.
    if (length > rest_.size()) return std::nullopt;
    auto out = rest_.substr(0, length);
    rest_.remove_prefix(length);
    return out;
  }

 private:
  std::optional<std::uint64_t> little_endian(std::size_t width) {
    auto raw = bytes(width);
    if (!raw) return std::nullopt;
    std::uint64_t value = 0;
    // Each byte is widened to 64 bits before the shift, since shifting an int by 32 or more is
    // undefined. Going through unsigned char keeps bytes from 0x80 up from spreading their sign
    // into the higher bits.
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{static_cast<unsigned char>((*raw)[i])} << (8 * i);
    return value;
  }

  // A view into the caller's journal, as are the pieces `bytes` returns; the journal must outlive
  // both.
  std::string_view rest_;
};

AppError damaged_journal(std::string_view why) { return AppError::io("recovery journal damaged: " + std::string(why)); }

}  // namespace

base::json::Value to_value(const CopyMeta& meta) { return meta_form().write(meta); }

namespace files {

std::string id_of(std::string_view workspace, std::string_view relative_path) {
  // The NUL cannot occur in either path, so no two pairs give the same text.
  std::string key(workspace);
  key += '\0';
  key += relative_path;
  return base::digest::sha256_hex(key);
}

std::string meta_name(std::string_view id) { return std::string(id) + std::string(kMetaExtension); }

// With the generation in the name, a new body can be written beside the one the current meta still
// points to.
std::string body_name(std::string_view id, std::uint64_t generation) {
  return std::string(id) + "." + std::to_string(generation) + ".body";
}

std::string journal_name(std::string_view id, std::uint64_t generation) {
  return std::string(id) + "." + std::to_string(generation) + ".journal";
}

bool is_id(std::string_view text) {
  return text.size() == kIdLength && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The result is a view into `name`, so it is valid only as long as the text behind `name`.
std::optional<std::string_view> id_of_meta_name(std::string_view name) {
  if (!name.ends_with(kMetaExtension)) return std::nullopt;
  const auto id = name.substr(0, name.size() - kMetaExtension.size());
  if (!is_id(id)) return std::nullopt;
  return id;
}

AppResult<std::string> meta_text(const CopyMeta& meta) {
  auto text = base::json::write_compact(to_value(meta));
  if (!text) return std::unexpected(AppError::json(std::move(text.error())));
  return std::move(*text);
}

AppResult<CopyMeta> read_meta(std::string_view text) {
  auto node = base::json::parse(text);
  if (!node) return std::unexpected(AppError::json(std::move(node.error())));
  auto meta = meta_form().read(*node);
  if (!meta) return std::unexpected(AppError::json(std::move(meta.error())));
  return std::move(*meta);
}

// A record takes 20 bytes, plus 24 and the insert for each change: one change inserting "ab" gives
// 20 + 24 + 2 = 46. The layout must stay in step with the reads in `replay`.
std::string journal_record(std::uint64_t revision, std::uint64_t body_bytes_after,
                           const std::vector<ByteChange>& changes) {
  std::string out;
  put_u64(out, revision);
  put_u64(out, body_bytes_after);
  put_u32(out, static_cast<std::uint32_t>(changes.size()));
  for (const auto& change : changes) {
    put_u64(out, change.from);
    put_u64(out, change.to);
    put_u64(out, change.insert.size());
    out += change.insert;
  }
  return out;
}

std::optional<std::string> apply(std::string_view body, const std::vector<ByteChange>& changes) {
  std::size_t size = body.size();
  std::uint64_t last = 0;
  for (const auto& change : changes) {
    // `from` may equal `last`, so changes may touch, and `from` may equal `to`, which is a pure
    // insertion. These checks also keep every `substr` below within the body.
    if (change.from < last || change.to < change.from || change.to > body.size()) return std::nullopt;
    // The unsigned difference may wrap when more is removed than inserted, yet the sum comes out
    // right: a body of 10 with 3 bytes replaced by 1 gives 8.
    size += change.insert.size() - (change.to - change.from);
    last = change.to;
  }
  std::string out;
  out.reserve(size);
  last = 0;
  // Positions refer to the old body, so earlier inserts do not shift later ones. For "hello" with
  // [1, 3) replaced by "a", this appends "h" and "a", and the tail "lo" completes "halo".
  for (const auto& change : changes) {
    out.append(body.substr(last, change.from - last));
    out += change.insert;
    last = change.to;
  }
  out.append(body.substr(last));
  return out;
}

AppResult<std::string> replay(std::string body, std::string_view journal) {
  JournalReader reader(journal);
  while (!reader.done()) {
    const auto revision = reader.u64();
    const auto size_after = reader.u64();
    const auto count = reader.u32();
    // All three are checked together because a short tail can fail the 8-byte reads and still
    // satisfy the 4-byte one: with 5 bytes left, only `count` gets a value.
    if (!revision || !size_after || !count) return std::unexpected(damaged_journal("a record cut short"));
    std::vector<ByteChange> changes;
    // Nothing is reserved from `count`, so a damaged, huge count ends at the first missing change
    // instead of asking for memory.
    for (std::uint32_t i = 0; i < *count; ++i) {
      const auto from = reader.u64();
      const auto to = reader.u64();
      const auto length = reader.u64();
      const auto insert = length ? reader.bytes(*length) : std::nullopt;
      if (!from || !to || !insert) return std::unexpected(damaged_journal("a change cut short"));
      changes.push_back(ByteChange{*from, *to, std::string(*insert)});
    }
    auto next = files::apply(body, changes);
    // The stored size catches a record whose positions happen to fit but which was made for a body
    // of another length.
    if (!next || next->size() != *size_after) return std::unexpected(damaged_journal("a record does not fit"));
    body = std::move(*next);
  }
  return body;
}

}  // namespace files
}  // namespace postwren::infra::recovery
