/*
 * Pins down the exact behaviour of small shared helpers: time stamps, random ids, digests, base64,
 * UTF-8 handling, file reads and writes, and a lock that stays unusable after a failure inside it.
 * Most tests feed fixed inputs and compare full output or error texts, so a change of wording
 * counts as a change of behaviour. Clock and random values are checked by shape instead. The file
 * tests work in temporary folders, and the lock tests use exceptions and threads.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>

#include "infra/base64.hpp"
#include "infra/digest.hpp"
#include "infra/fs.hpp"
#include "infra/poisonable.hpp"
#include "infra/random.hpp"
#include "infra/timestamp.hpp"
#include "infra/utf8.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::infra {
namespace {

using timestamp::Timestamp;
using timestamp::Zone;

TEST(Timestamp, Rfc3339SpellingsAndFractions) {
  const std::int64_t t = 1765781052;  // 2025-12-15T06:44:12Z
  struct Case {
    std::uint32_t nanos;
    std::string plus_zero;
    std::string trimmed;
  };
  // The plain spelling prints the fraction in groups of three digits, while the trimmed one drops
  // trailing zeros: 500'000'000 ns gives ".500" and ".5". A fraction of zero prints no dot at all,
  // and 1'000 ns needs six digits, ".000001".
  const Case cases[] = {
      {0, "2025-12-15T06:44:12+00:00", "2025-12-15T06:44:12Z"},
      {500'000'000, "2025-12-15T06:44:12.500+00:00", "2025-12-15T06:44:12.5Z"},
      {123'456'000, "2025-12-15T06:44:12.123456+00:00", "2025-12-15T06:44:12.123456Z"},
      {123'456'789, "2025-12-15T06:44:12.123456789+00:00", "2025-12-15T06:44:12.123456789Z"},
      {1'000, "2025-12-15T06:44:12.000001+00:00", "2025-12-15T06:44:12.000001Z"},
  };
  for (const auto& c : cases) {
    Timestamp ts{t, c.nanos};
    EXPECT_EQ(timestamp::rfc3339(ts, Zone::PlusZero), c.plus_zero);
    EXPECT_EQ(timestamp::rfc3339_trimmed(ts), c.trimmed);
    // Cuts the six characters of "+00:00" and puts Z in their place, because the two zone
    // spellings must agree in everything else, fraction digits included.
    std::string z = c.plus_zero.substr(0, c.plus_zero.size() - 6) + "Z";
    EXPECT_EQ(timestamp::rfc3339(ts, Zone::Z), z);
    EXPECT_EQ(timestamp::parse_rfc3339(c.plus_zero), ts);
    EXPECT_EQ(timestamp::parse_rfc3339(z), ts);
  }
  EXPECT_EQ(timestamp::rfc3339(Timestamp{0, 0}, Zone::Z), "1970-01-01T00:00:00Z");
  // Seconds before 1970 are negative and must round down to the earlier day, so -1 is the last
  // second of 1969.
  EXPECT_EQ(timestamp::rfc3339(Timestamp{-1, 0}, Zone::Z), "1969-12-31T23:59:59Z");
}

TEST(Timestamp, ParsesAnyOffsetIntoUtc) {
  // The offset is subtracted to reach UTC: 08:00 at +08:00 is 00:00, and 00:30 at -01:30 is 02:00.
  // The first date also shows that a leap day is accepted.
  auto t = timestamp::parse_rfc3339("2024-02-29T08:00:00+08:00");
  ASSERT_TRUE(t);
  EXPECT_EQ(timestamp::rfc3339(*t, Zone::Z), "2024-02-29T00:00:00Z");
  auto w = timestamp::parse_rfc3339("2024-01-01T00:30:00-01:30");
  EXPECT_EQ(timestamp::rfc3339(*w, Zone::Z), "2024-01-01T02:00:00Z");
  // Refused are days the calendar lacks (2023 has no 29 February), hour 24, a missing offset, a
  // dot without digits, a space combined with an offset without a colon, and text after the end.
  for (std::string bad : {"", "2024-02-30T00:00:00Z", "2023-02-29T00:00:00Z", "2024-01-01T24:00:00Z",
                          "2024-01-01T00:00:00", "2024-01-01T00:00:00.Z", "2024-01-01 00:00:00+0800",
                          "2024-01-01T00:00:00Zjunk"}) {
    EXPECT_FALSE(timestamp::parse_rfc3339(bad)) << bad;
  }
}

TEST(Timestamp, LocalStamps) {
  // The value depends on the clock and the local zone, so just the layout can be compared.
  EXPECT_TRUE(std::regex_match(timestamp::local_date_stamp(), std::regex("[0-9]{8}")));
  EXPECT_TRUE(std::regex_match(timestamp::local_minute_stamp(), std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}")));
}

TEST(Random, UuidV4Form) {
  std::set<std::string> seen;
  // The fixed 4 is the version digit, and the group starting with 8, 9, a or b carries the variant
  // bits.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (int i = 0; i < 200; ++i) {
    auto id = random::uuid_v4();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(random::bytes(12).size(), 12u);
}

TEST(Digest, KnownVectors) {
  EXPECT_EQ(digest::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digest::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(digest::md5_hex("a/b.md"), digest::md5_hex(std::string("a/b.md")));
  EXPECT_EQ(digest::md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // Feeding the text in pieces must give the digest of the joined text, wherever the cut falls.
  digest::Sha256 pieces;
  pieces.update("a");
  pieces.update("bc");
  EXPECT_EQ(pieces.finish_hex(), digest::sha256_hex("abc"));
}

TEST(Base64, RoundTripAndStrictDecoding) {
  // Lengths 0 to 6 cover each remainder modulo 3, and so no, one and two padding characters. The
  // last entry needs its explicit length because it starts with a NUL byte.
  for (const std::string& s : std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xff\x10", 3)}) {
    auto decoded = base64::decode(base64::encode(s));
    ASSERT_TRUE(decoded) << s;
    EXPECT_EQ(*decoded, s);
  }
  EXPECT_EQ(base64::encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64::encode("fo"), "Zm8=");
  struct Case {
    std::string text;
    std::string error;
  };
  // Symbols are reported as decimal byte values with a zero-based offset, so ':' is 58. A length
  // that leaves remainder 1 modulo 4 cannot encode whole bytes, as with 1 and 5. In "Zm9=" three
  // symbols carry 18 bits for two bytes, so the last two must be zero; '9' stands for 61, binary
  // 111101, and is refused, while '8', 111100, would pass.
  const Case cases[] = {
      {"data:image/png;base64,AAAA", "Invalid symbol 58, offset 4."},
      {"Zm8", "Invalid padding"},
      {"Zm8==", "Invalid padding"},
      {"Zm9v\nYmFy", "Invalid symbol 10, offset 4."},
      {"Zm-_", "Invalid symbol 45, offset 2."},
      {"Zm9=v", "Invalid symbol 61, offset 3."},
      {"Z", "Invalid input length: 1"},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
  };
  for (const auto& c : cases) {
    auto r = base64::decode(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(Utf8, ValidationAndRepair) {
  EXPECT_TRUE(utf8::is_valid("plain 中文 é"));
  EXPECT_EQ(utf8::describe_invalid("ab\xFFz"), "invalid utf-8 sequence of 1 bytes from index 2");
  // The same two bytes give different texts: at the end of the input the character is merely cut
  // short, whereas a following 'z' proves the sequence wrong.
  EXPECT_EQ(utf8::describe_invalid("ab\xE4\xB8"), "incomplete utf-8 byte sequence from index 2");
  EXPECT_EQ(utf8::describe_invalid("\xE4\xB8z"), "invalid utf-8 sequence of 2 bytes from index 0");
  EXPECT_FALSE(utf8::is_valid("\xED\xA0\x80"));  // an encoded surrogate
  EXPECT_FALSE(utf8::is_valid("\xC0\xAF"));      // an overlong form
  // The literal is split because 'b' is a hex digit and would otherwise be read as part of the
  // \xFF escape. The bad byte becomes U+FFFD, which is EF BF BD.
  EXPECT_EQ(utf8::lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(utf8::trim_whitespace(" \t\r\n x y \v\f"), "x y");
  // No-break space, ideographic space, line separator and U+0085 are white space ...
  EXPECT_EQ(utf8::trim_whitespace("\xC2\xA0\xE3\x80\x80" "a" "\xE2\x80\xA8\xC2\x85"), "a");
  // ... the zero-width space and other letters are not; nothing inside is touched.
  EXPECT_EQ(utf8::trim_whitespace("\xE2\x80\x8B" "a b"), "\xE2\x80\x8B" "a b");
  EXPECT_EQ(utf8::trim_whitespace("中 "), "中");
  EXPECT_EQ(utf8::trim_whitespace("   "), "");
  EXPECT_EQ(utf8::trim_whitespace(""), "");
  // An ill-formed byte at an end stops the trimming.
  EXPECT_EQ(utf8::trim_whitespace(" \xFF "), "\xFF");
  // These are the first two bytes of the ideographic space. Cut short, they are no white space and
  // must stay.
  EXPECT_EQ(utf8::trim_whitespace("\xE3\x80"), "\xE3\x80");
}

TEST(RegularFileRead, RefusesFoldersAndSpecialFilesWithoutBlocking) {
  test_support::TempDir dir;
  ASSERT_TRUE(fs::write_atomic(dir.path() / "plain", "bytes"));
  std::filesystem::create_symlink(dir.path() / "plain", dir.path() / "link");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0644), 0);

  EXPECT_EQ(*fs::read_regular_file(dir.path() / "plain"), "bytes");
  // Symbolic links are followed, so what counts is the kind of file at the end of the link.
  EXPECT_EQ(*fs::read_regular_file(dir.path() / "link"), "bytes");
  // A FIFO with no writer would block a plain open for ever.
  auto pipe = fs::read_regular_file(dir.path() / "pipe");
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error(), fs::not_regular_file());
  EXPECT_EQ(pipe.error().message(), "not a regular file");
  // A folder gives the system's EISDIR, not the not_regular_file error of the pipe, so callers can
  // tell the two apart.
  auto folder = fs::read_regular_file(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), std::error_code(EISDIR, std::generic_category()));
  auto missing = fs::read_regular_file(dir.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::error_code(ENOENT, std::generic_category()));
}

TEST(Utf8, BlankTextsHoldOnlyUnicodeWhiteSpace) {
  EXPECT_TRUE(utf8::is_blank(""));
  EXPECT_TRUE(utf8::is_blank(" \t\r\n\v\f"));
  EXPECT_TRUE(utf8::is_blank("\xC2\xA0\xE3\x80\x80\xE2\x80\xA8"));  // no-break space, ideographic space, line separator
  EXPECT_FALSE(utf8::is_blank(" a "));
  EXPECT_FALSE(utf8::is_blank("\xE2\x80\x8B"));  // zero-width space is not white space
  // An ill-formed byte counts as content, so a text holding one is not blank.
  EXPECT_FALSE(utf8::is_blank(" \xFF"));
}

TEST(Utf8, DecodingAndUnicodeWhiteSpace) {
  // The payload bits 0100, 111000 and 101101 join to 0x4E2D.
  EXPECT_EQ(utf8::decode("\xE4\xB8\xAD")->code_point, 0x4E2Du);
  EXPECT_EQ(utf8::decode("\xF0\x9F\x98\x80")->length, 4u);
  EXPECT_FALSE(utf8::decode("\xFF"));
  EXPECT_FALSE(utf8::decode(""));
  // Blank, tab, line ends, next line, no-break space, em space, line separator,
  // ideographic space; not the byte-order mark or the zero-width space.
  EXPECT_EQ(utf8::whitespace_prefix(" \t\r\n\xC2\x85\xC2\xA0\xE2\x80\x83\xE2\x80\xA8\xE3\x80\x80x"), 17u);
  EXPECT_EQ(utf8::whitespace_prefix("\xEF\xBB\xBFx"), 0u);
  EXPECT_EQ(utf8::whitespace_prefix("\xE2\x80\x8Bx"), 0u);
  EXPECT_EQ(utf8::whitespace_prefix("\xFF "), 0u);
  EXPECT_EQ(utf8::trim_whitespace("\xE3\x80\x80 a b\xC2\xA0\n"), "a b");
  EXPECT_EQ(utf8::trim_whitespace(" \n "), "");
}

TEST(Utf8, DebugQuotedForLogs) {
  EXPECT_EQ(utf8::debug_quoted("/w/a.md"), "\"/w/a.md\"");
  EXPECT_EQ(utf8::debug_quoted("a\"b\\c\n\t\r"), "\"a\\\"b\\\\c\\n\\t\\r\"");
  // NUL has its own short form; other control characters appear as hex in braces without leading
  // zeros. The literal needs its length 3 to get past the NUL.
  EXPECT_EQ(utf8::debug_quoted(std::string("\0\x01\x7f", 3)), "\"\\0\\u{1}\\u{7f}\"");
  // An ill-formed byte is shown as an escape, while valid letters outside ASCII stay readable.
  EXPECT_EQ(utf8::debug_quoted("\xFFé中"), "\"\\xFFé中\"");
}

TEST(AtomicWrite, ReplacesTheFileWithTheGivenMode) {
  test_support::TempDir dir;
  auto target = dir.path() / "settings.json";
  ASSERT_TRUE(fs::write_atomic(target, "first", 0600));
  ASSERT_TRUE(fs::write_atomic(target, "second", 0600));
  EXPECT_EQ(*fs::read_file(target), "second");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds, leaving the permissions to compare.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left behind.
  std::size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST(AtomicWrite, AFailedWriteLeavesTheOldFileAlone) {
  test_support::TempDir dir;
  // A folder standing where the file should go cannot be replaced by a file.
  auto target = dir.path() / "taken";
  std::filesystem::create_directory(target);
  std::filesystem::create_directory(target / "child");
  auto r = fs::write_atomic(target, "x");
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::filesystem::is_directory(target / "child"));
  // Missing parent folders are not created, so writing below one is a failure.
  EXPECT_FALSE(fs::write_atomic(dir.path() / "missing" / "file", "x"));
  EXPECT_FALSE(fs::read_file(dir.path() / "nope"));
}

TEST(Poisonable, ExceptionInsideALockPoisonsItForGood) {
  Poisonable<int> value(1);
  {
    // The inner block ends the guard's life before the next lock is taken. In **guard the first
    // star unwraps the result and the second reaches the protected value.
    auto guard = value.lock();
    ASSERT_TRUE(guard);
    **guard = 2;
  }
  EXPECT_THROW(
      {
        auto guard = value.lock();
        **guard = 3;
        throw std::runtime_error("task failed");
      },
      std::runtime_error);
  // Asked twice because a refused lock must not clear the poisoned state.
  for (int i = 0; i < 2; ++i) {
    auto again = value.lock();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "poisoned lock: another task failed inside");
  }
  EXPECT_TRUE(value.is_poisoned());
}

TEST(Poisonable, ExceptionsOutsideTheGuardDoNotPoison) {
  Poisonable<int> value(0);
  // Inside a catch block the exception is already caught and std::uncaught_exceptions() is back to
  // zero, so a guard released there must not be taken for one destroyed by unwinding.
  try {
    throw std::runtime_error("unrelated");
  } catch (...) {
    // Locking while an exception is being handled (not unwinding) is fine.
    auto guard = value.lock();
    ASSERT_TRUE(guard);
  }
  EXPECT_FALSE(value.is_poisoned());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // The temporary guard lives until the end of the full expression, so the read and the write
      // of one increment happen under the same lock. Without that, updates could be lost and the
      // total fall short of 4 x 1000.
      for (int i = 0; i < 1000; ++i) ++**value.lock();
    });
  }
  // The threads use the value by reference, so they must finish before it is read and destroyed.
  for (auto& t : threads) t.join();
  EXPECT_EQ(**value.lock(), 4000);
}

}  // namespace
}  // namespace postwren::infra
