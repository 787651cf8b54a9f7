#include "base/fs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "test_support/files.hpp"
#include "test_support/special_files.hpp"
#include "test_support/temp_dir.hpp"

namespace postwren::base {
namespace {

TEST(RegularFileRead, RefusesFoldersAndSpecialFilesWithoutBlocking) {
  test_support::TempDir dir;
  ASSERT_TRUE(fs::write_atomic(dir.path() / "plain", "bytes"));
  std::filesystem::create_symlink(dir.path() / "plain", dir.path() / "link");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0644), 0);

  EXPECT_EQ(*fs::read_regular_file(dir.path() / "plain"), "bytes");
  EXPECT_EQ(*fs::read_regular_file(dir.path() / "link"), "bytes");
  // A FIFO with no writer would block a plain open for ever.
  auto pipe = fs::read_regular_file(dir.path() / "pipe");
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error(), fs::not_regular_file());
  EXPECT_EQ(pipe.error().message(), "not a regular file");
  auto folder = fs::read_regular_file(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), std::error_code(EISDIR, std::generic_category()));
  auto missing = fs::read_regular_file(dir.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::error_code(ENOENT, std::generic_category()));
}

// Opening for reading and for appending: regular files only, and never a wait, not
// even on a FIFO that has no other end or one that takes the place of a file after
// its kind was looked at.
TEST(OpenRegular, OpensRegularFilesOnlyAndNeverWaits) {
  test_support::TempDir dir;
  const auto& d = dir.path();
  ASSERT_TRUE(fs::write_atomic(d / "plain", "bytes"));
  std::filesystem::create_symlink(d / "plain", d / "link");
  ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0644), 0);
  std::filesystem::create_directory(d / "folder");
  const std::error_code eisdir(EISDIR, std::generic_category());
  const std::error_code eloop(ELOOP, std::generic_category());
  const std::error_code enoent(ENOENT, std::generic_category());
  constexpr int kAppend = O_WRONLY | O_APPEND | O_CREAT;
  struct Case {
    const char* name;
    int flags;
    std::optional<std::error_code> error;
  };
  const Case cases[] = {
      {"plain", O_RDONLY, std::nullopt},
      {"link", O_RDONLY, std::nullopt},
      {"link", O_RDONLY | O_NOFOLLOW, eloop},
      {"link", kAppend | O_NOFOLLOW, eloop},
      {"pipe", O_RDONLY, fs::not_regular_file()},
      {"pipe", kAppend, fs::not_regular_file()},
      {"folder", O_RDONLY, eisdir},
      {"folder", kAppend, eisdir},
      {"missing", O_RDONLY, enoent},
      {"created", kAppend | O_NOFOLLOW, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
    auto file = fs::open_regular(AT_FDCWD, (d / c.name).c_str(), c.flags, 0600);
    if (c.error) {
      ASSERT_FALSE(file);
      EXPECT_EQ(file.error(), *c.error);
    } else {
      ASSERT_TRUE(file) << file.error().message();
      EXPECT_TRUE(S_ISREG(file->metadata.st_mode));
    }
  }
  EXPECT_EQ(std::filesystem::status(d / "created").permissions(), std::filesystem::perms(0600));

  // Relative to an open folder.
  auto folder = fs::DirStream::open(d);
  ASSERT_TRUE(folder);
  auto plain = fs::open_regular(folder->fd(), "plain", O_RDONLY);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*fs::read_all(plain->fd.get()), "bytes");

  // A FIFO whose other end is open, met where the caller's metadata said a file was:
  // the open does not wait, and the descriptor's own kind refuses it.
  fs::UniqueFd reader(::open((d / "pipe").c_str(), O_RDONLY | O_NONBLOCK));
  ASSERT_TRUE(reader);
  struct stat file_metadata {};
  ASSERT_EQ(::stat((d / "plain").c_str(), &file_metadata), 0);
  for (int flags : {O_RDONLY, kAppend}) {
    auto swapped = fs::open_regular(AT_FDCWD, (d / "pipe").c_str(), flags, 0600, &file_metadata);
    ASSERT_FALSE(swapped);
    EXPECT_EQ(swapped.error(), fs::not_regular_file());
  }
}

TEST(AtomicWrite, AFolderIsRefusedBeforeAnythingIsWritten) {
  test_support::TempDir dir;
  const auto sub = dir.path() / "sub";
  std::filesystem::create_directory(sub);
  std::filesystem::create_directory_symlink(sub, dir.path() / "linked");
  for (const std::filesystem::path& target : {sub, sub / "", sub / ".", sub / "..", dir.path() / "linked"}) {
    SCOPED_TRACE(target.string());
    EXPECT_TRUE(fs::names_folder(target));
    auto r = fs::write_atomic(target, "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::error_code(EISDIR, std::generic_category()));
  }
  // No temporary file was made beside or inside the folders.
  EXPECT_TRUE(std::filesystem::is_empty(sub));
  std::size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.exists() ? 1 : 0;
  EXPECT_EQ(entries, 2u);
  EXPECT_FALSE(fs::names_folder(sub / "file"));
  EXPECT_FALSE(fs::names_folder(sub / ".hidden"));
}

TEST(AtomicWrite, NodesThatAreNoRegularFilesAreNeverReplaced) {
  test_support::TempDir dir;
  auto special = test_support::make_special_files(dir.path());
  ASSERT_GE(special.size(), 2u) << "a FIFO and a socket at least";
  const auto link = dir.path() / "link-to-fifo";
  std::filesystem::create_symlink(special[0].path, link);
  special.push_back({"link to a FIFO", link, S_IFLNK});
  for (const auto& node : special) {
    SCOPED_TRACE(node.kind);
    auto r = fs::write_atomic(node.path, "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), fs::not_regular_file());
    EXPECT_TRUE(test_support::is_node_of_type(node.path, node.type));
  }
  EXPECT_TRUE(test_support::is_node_of_type(special[0].path, S_IFIFO));
  // Nothing was written beside them.
  std::size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.path().empty() ? 0 : 1;
  EXPECT_EQ(entries, special.size());
}

TEST(AtomicWrite, ReplacesTheFileWithTheGivenMode) {
  test_support::TempDir dir;
  auto target = dir.path() / "settings.json";
  ASSERT_TRUE(fs::write_atomic(target, "first", 0600));
  ASSERT_TRUE(fs::write_atomic(target, "second", 0600));
  EXPECT_EQ(*fs::read_file(target), "second");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left behind.
  std::size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

// The check a caller makes right before the rename sees the new bytes flushed beside
// the target; when it refuses, the target keeps its old bytes and nothing is left over.
TEST(AtomicWrite, ACheckBeforeTheRenameCanKeepTheOldFile) {
  test_support::TempDir dir;
  auto target = dir.path() / "a.md";
  ASSERT_TRUE(fs::write_atomic(target, "old"));
  const std::error_code refused = std::make_error_code(std::errc::operation_canceled);
  std::optional<std::string> seen;
  auto r = fs::write_atomic(target, "new", 0644, [&](const std::filesystem::path& temporary) {
    seen = *fs::read_file(temporary);
    EXPECT_EQ(temporary.parent_path(), dir.path());
    return std::expected<void, std::error_code>(std::unexpected(refused));
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), refused);
  EXPECT_EQ(seen, "new");
  EXPECT_EQ(*fs::read_file(target), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  // A check that lets it go: the rename takes place.
  ASSERT_TRUE(fs::write_atomic(target, "new", 0644,
                               [](const std::filesystem::path&) { return std::expected<void, std::error_code>(); }));
  EXPECT_EQ(*fs::read_file(target), "new");
}

// A new file appears under its name with all of its bytes, and only where nothing
// is: whatever stands there stays, and nothing is left beside it.
TEST(AtomicCreate, TakesTheNameOnlyWhereNothingIs) {
  test_support::TempDir dir;
  const auto at = [&](const char* name) { return dir.path() / name; };
  std::optional<std::string> seen;
  ASSERT_TRUE(fs::create_atomic(at("new.md"), "whole text", 0600, [&](const std::filesystem::path& temporary) {
    seen = *fs::read_file(temporary);
    EXPECT_FALSE(std::filesystem::exists(at("new.md")));
    return std::expected<void, std::error_code>();
  }));
  EXPECT_EQ(seen, "whole text");
  EXPECT_EQ(*fs::read_file(at("new.md")), "whole text");
  struct stat st {};
  ASSERT_EQ(::stat(at("new.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::filesystem::create_directory(at("folder"));
  std::filesystem::create_symlink(at("nowhere"), at("dangling"));
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0644), 0);
  for (const char* taken : {"new.md", "folder", "dangling", "fifo"}) {
    auto r = fs::create_atomic(at(taken), "other");
    ASSERT_FALSE(r) << taken;
    EXPECT_EQ(r.error(), std::errc::file_exists) << taken;
  }
  EXPECT_EQ(*fs::read_file(at("new.md")), "whole text");
  EXPECT_FALSE(std::filesystem::exists(at("nowhere")));
  EXPECT_EQ(fs::create_atomic(dir.path() / "x" / "..", "x").error(), std::errc::is_a_directory);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4);
}

TEST(AtomicWrite, TellsItsOwnTemporaryFilesFromOtherNames) {
  const std::string made = fs::temporary_name_for("a.md");
  EXPECT_TRUE(made.starts_with(".a.md.tmp-")) << made;
  EXPECT_TRUE(fs::is_temporary_name(made));
  EXPECT_NE(made, fs::temporary_name_for("a.md"));
  for (const char* other : {"a.md", ".a.md", ".a.md.tmp-", ".a.md.tmp-0123456789a", ".a.md.tmp-0123456789AB",
                            ".a.md.tmp-0123456789abc", "a.md.tmp-0123456789ab", "..tmp-0123456789ab"}) {
    EXPECT_FALSE(fs::is_temporary_name(other)) << other;
  }
  EXPECT_TRUE(fs::is_temporary_name_for(made, "a.md"));
  for (const char* name : {"a", "a.m", "b.md", "a.md.tmp-0123456789ab", ""}) {
    EXPECT_FALSE(fs::is_temporary_name_for(made, name)) << name;
  }
  EXPECT_FALSE(fs::is_temporary_name_for(".a.md.tmp-0123456789ab.tmp-0123456789ab", "a.md"));
  EXPECT_TRUE(fs::is_temporary_name_for(".a.md.tmp-0123456789ab.tmp-0123456789ab", "a.md.tmp-0123456789ab"));
}

// A name as long as a folder takes leaves no room for the name's own ending: the
// temporary name keeps only the start of it, cut at a character.
TEST(AtomicWrite, ATemporaryNameFitsWhereverItsFilesNameFits) {
  std::string accented = "x";  // a two-byte character across the 32nd byte
  for (int i = 0; i < 40; ++i) accented += "\xC3\xA9";
  const std::pair<std::string, std::string> kept[] = {
      {"a.md", "a.md"},
      {std::string(32, 'n'), std::string(32, 'n')},
      {std::string(255, 'n'), std::string(32, 'n')},
      {accented + ".md", accented.substr(0, 31)},
      {std::string(40, '\x80'), std::string(32, '\x80')},  // no character to cut at
  };
  test_support::TempDir dir;
  for (const auto& [name, start] : kept) {
    const std::string made = fs::temporary_name_for(name);
    EXPECT_TRUE(made.starts_with("." + start + ".tmp-")) << made;
    EXPECT_EQ(made.size(), start.size() + 18) << made;
    EXPECT_TRUE(fs::is_temporary_name(made)) << made;
    EXPECT_TRUE(fs::is_temporary_name_for(made, name)) << made;
    EXPECT_FALSE(fs::is_temporary_name_for(made, "other")) << made;
    // What earlier versions left behind is still known as theirs.
    EXPECT_TRUE(fs::is_temporary_name_for("." + name + ".tmp-0123456789ab", name)) << name.size();
  }
  const std::filesystem::path longest = dir.path() / std::string(255, 'n');
  ASSERT_TRUE(fs::write_atomic(longest, "first"));
  ASSERT_TRUE(fs::write_atomic(longest, "second"));
  EXPECT_EQ(test_support::read_file(longest), "second");
}

TEST(AtomicWrite, ASweepRemovesOnlyItsOwnTemporaryFilesOlderThanAMinute) {
  test_support::TempDir dir;
  const auto at = [&](const std::string& name) { return dir.path() / name; };
  const auto make = [&](const std::string& name, std::int64_t age_seconds) {
    ASSERT_TRUE(fs::write_atomic(at(name), "x"));
    const time_t when = ::time(nullptr) - age_seconds;
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, at(name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
  };
  const std::string stale = fs::temporary_name_for("settings.json");
  const std::string fresh = fs::temporary_name_for("settings.json");
  const std::string stale_link = fs::temporary_name_for("accounts.json");
  const std::string stale_folder = fs::temporary_name_for("index.json");
  make(stale, 120);
  make(fresh, 30);
  make("settings.json", 120);
  make(".settings.json.tmp-", 120);
  std::filesystem::create_symlink("settings.json", at(stale_link));
  const struct timespec old_link[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, at(stale_link).c_str(), old_link, AT_SYMLINK_NOFOLLOW), 0);
  std::filesystem::create_directory(at(stale_folder));
  std::filesystem::create_directory(at("below"));
  const std::string below = "below/" + fs::temporary_name_for("a.md");
  make(below, 120);

  EXPECT_EQ(fs::remove_stale_temporaries(dir.path()), 1u);
  EXPECT_FALSE(std::filesystem::exists(at(stale)));
  // A write that may still be under way, other names, other kinds and other folders stay.
  for (const auto& name :
       {fresh, std::string("settings.json"), std::string(".settings.json.tmp-"), stale_link, stale_folder, below}) {
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(at(name)))) << name;
  }
  EXPECT_EQ(fs::remove_stale_temporaries(dir.path() / "missing"), 0u);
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
  EXPECT_FALSE(fs::write_atomic(dir.path() / "missing" / "file", "x"));
  EXPECT_FALSE(fs::read_file(dir.path() / "nope"));
}

}  // namespace
}  // namespace postwren::base
