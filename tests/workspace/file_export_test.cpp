/*
 * Exports text and base64 data to paths in a temporary folder and checks what lands on disk, what
 * is refused and with which text. A plain export makes the parent folder, checks the target and
 * then writes, stopping at the first step that fails. The later tests add the notes: an ExportNote
 * records the target in a notes folder, and the clean-up reads those notes to find old temporary
 * files beside each target. A note has to stay while a temporary file of its target is too young
 * to remove, so that a later clean-up can still find it.
 */
#include "workspace/file_export.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/fs.hpp"
#include "workspace/workspace_fixture.hpp"

namespace postwren::workspace::file_export {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::set_mtime;
using testing::write_file;

class FileExport : public ::testing::Test {
 protected:
  // Joined as text the export functions take. A trailing slash or a final ".." is kept, which the
  // refusal test depends on.
  std::string path(const std::string& relative) const { return (dir_.path() / relative).string(); }
  // The steps as the export commands run them (the audit event between the first two).
  std::string export_text(const std::string& target, std::string_view content) {
    // The first failing step ends the export and its text is returned. "<ok>" stands for success,
    // so one comparison covers both results.
    if (auto made = ensure_parent(target); !made) return made.error();
    if (auto checked = check_target(target); !checked) return checked.error();
    auto written = write_text(target, content);
    return written ? "<ok>" : written.error();
  }

  test_support::TempDir dir_;
};

TEST_F(FileExport, WritesTextCreatingFoldersAndReplacingFiles) {
  EXPECT_EQ(export_text(path("a/b/out.html"), "<p>x</p>"), "<ok>");
  EXPECT_EQ(read_file(path("a/b/out.html")), "<p>x</p>");
  // Shorter than what it replaces, so any remainder of the old text would show.
  EXPECT_EQ(export_text(path("a/b/out.html"), "short"), "<ok>");
  EXPECT_EQ(read_file(path("a/b/out.html")), "short");
  EXPECT_EQ(export_text(path("empty.txt"), ""), "<ok>");
  EXPECT_TRUE(fs::exists(path("empty.txt")));
  EXPECT_EQ(fs::file_size(path("empty.txt")), 0u);
}

// Refused before anything is written beside or inside them; no folder is made for a
// path that can only name one.
TEST_F(FileExport, TargetsThatCannotBeAFileOfTheUsersChoosingAreRefusedFirst) {
  fs::create_directories(path("dir"));
  fs::create_directory_symlink(path("dir"), path("linked"));
  const std::string folder = "Is a directory";
  // These are existing folders, a link to one, and paths that end in a slash, "." or "..". Each is
  // checked alone and through the whole export, because making the parent comes first there and
  // must not leave "made" or "new" behind.
  for (const std::string& target : {std::string("/"), std::string("."), std::string("new/.."), path("dir"),
                                    path("linked"), path("dir") + "/", path("made/"), path("made/.."), path("dir/.")}) {
    auto checked = check_target(target);
    EXPECT_EQ(checked ? std::string("<ok>") : checked.error(), folder) << target;
    EXPECT_EQ(export_text(target, "x"), folder) << target;
  }
  EXPECT_FALSE(fs::exists("new"));
  EXPECT_FALSE(fs::exists(path("made")));
  EXPECT_TRUE(fs::is_empty(path("dir")));
  // A usable target comes back as a path, and a relative one is made absolute against the working
  // folder. Checking makes no folder: "new" is still missing afterwards.
  EXPECT_EQ(check_target(path("dir/out.txt")), fs::path(path("dir/out.txt")));
  // A relative path names a file in the working folder, as it does for the system.
  EXPECT_EQ(check_target("new/out.txt"), fs::current_path() / "new/out.txt");
  EXPECT_FALSE(fs::exists("new"));
}

TEST_F(FileExport, ALinkToAnExistingFileStaysALink) {
  write_file(path("real.txt"), "old");
  fs::create_symlink(path("real.txt"), path("link.txt"));
  EXPECT_EQ(export_text(path("link.txt"), "new"), "<ok>");
  // Replacing the link itself would also have left "new" readable under link.txt; the link and the
  // real file are checked separately to rule that out.
  EXPECT_TRUE(fs::is_symlink(path("link.txt")));
  EXPECT_EQ(read_file(path("real.txt")), "new");
}

TEST_F(FileExport, FailuresAreTheSystemsOwnTexts) {
  write_file(path("file"), "x");
  // "file" is a regular file, so no folder can be made below it.
  EXPECT_EQ(export_text(path("file/sub/out.txt"), "x"), "Not a directory");
  // The length 5 keeps the leading null byte, at which a plain literal would end. A system call
  // would read the name only up to that byte, so the next check makes sure no file called "nul"
  // was written.
  EXPECT_EQ(export_text(path("nul") + std::string("\0.txt", 5), "x"), "Invalid argument");
  EXPECT_FALSE(fs::exists(path("nul")));
}

TEST_F(FileExport, Base64IsDecodedStrictly) {
  ASSERT_TRUE(write_base64(path("bin"), "AAEC/w=="));
  // "AAEC" gives the bytes 0, 1, 2 and "/w==" gives 255. The length 4 is passed because the first
  // byte is null.
  EXPECT_EQ(read_file(path("bin")), std::string("\x00\x01\x02\xFF", 4));
  ASSERT_TRUE(write_base64(path("nothing"), ""));
  EXPECT_EQ(fs::file_size(path("nothing")), 0u);
  // A line break, missing padding, the two characters of the URL alphabet and a data prefix are
  // each refused, and no file is left behind.
  for (std::string bad : {"AAEC\n/w==", "AAEC/w=", "AAEC-w==", "AAEC_w==", "data:AAEC"}) {
    auto r = write_base64(path("bad"), bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_FALSE(r.error().empty());
  }
  EXPECT_FALSE(fs::exists(path("bad")));
  // 45 is the byte value of '-', and offsets count from zero: four valid characters come before
  // it.
  EXPECT_EQ(write_base64(path("bad"), "AAEC-w==").error(), "Invalid symbol 45, offset 4.");
}

// What the next start finds of an export a crash interrupted: its note, and the
// temporary file beside the target; here the note is looked at while it is still there.
class InterruptedExport : public FileExport {
 protected:
  fs::path notes() const { return dir_.path() / "notes"; }
  std::size_t note_count() const {
    // Iterating over a missing folder would throw, so it counts as no notes.
    if (!fs::exists(notes())) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(notes()), fs::directory_iterator()));
  }
  // A file two minutes old.
  fs::path stale(const fs::path& file) const {
    write_file(file, "<p>half");
    // Twice the one-minute limit, so a slow test run cannot change which side of it the file is
    // on.
    set_mtime(file, std::time(nullptr) - 120);
    return file;
  }
};

TEST_F(InterruptedExport, TheCleanUpRemovesOnlyTheNotedTargetsTemporaryFilesOlderThanAMinute) {
  const fs::path out = dir_.path() / "out";
  write_file(out / "report.html", "old");
  // Old age alone is not enough to be removed. The last two only resemble a temporary name of
  // report.html: one ends in a word, the other lacks the leading dot.
  std::vector<fs::path> kept = {out / "report.html",
                                stale(out / base::fs::temporary_name_for("other.html")),  // another target
                                stale(out / ".report.html.tmp-draft"), stale(out / "report.html.tmp-0123456789ab")};
  const fs::path young = out / base::fs::temporary_name_for("report.html");
  write_file(young, "<p>under way");
  kept.push_back(young);
  // Asked for the same target as `young`, the name must differ, or this would overwrite that file
  // and make it old.
  const fs::path old_one = stale(out / base::fs::temporary_name_for("report.html"));
  {
    const ExportNote note(notes(), (out / "report.html").string());
    ASSERT_EQ(note_count(), 1u);
    EXPECT_EQ(remove_interrupted_exports(notes()), 1u);
    EXPECT_FALSE(fs::exists(old_one));
    for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(note_count(), 1u);  // kept for the temporary file that may still be written

    // Once the second file is old too, the next pass removes it and then the note, as nothing is
    // left to wait for.
    set_mtime(young, std::time(nullptr) - 120);
    EXPECT_EQ(remove_interrupted_exports(notes()), 1u);
    EXPECT_FALSE(fs::exists(young));
    EXPECT_EQ(note_count(), 0u);
  }
  EXPECT_EQ(read_file(out / "report.html"), "old");
  // A missing notes folder means nothing to clean up, not a failure.
  EXPECT_EQ(remove_interrupted_exports(dir_.path() / "no-notes"), 0u);
}

TEST_F(InterruptedExport, TheNoteNamesTheFileALinkLeadsToAndGoesWithTheExport) {
  write_file(path("real/real.html"), "old");
  fs::create_symlink(path("real/real.html"), path("link.html"));
  // The export replaces the file the link leads to, so its temporary files lie in real/, not
  // beside the link.
  const fs::path leftover = stale(path("real/" + base::fs::temporary_name_for("real.html")));
  const fs::path beside_link = stale(path(base::fs::temporary_name_for("link.html")));
  {
    const ExportNote note(notes(), path("link.html"));
    EXPECT_EQ(export_text(path("link.html"), "new"), "<ok>");
    // The single removal is the leftover; the export that just finished adds none.
    EXPECT_EQ(remove_interrupted_exports(notes()), 1u);
  }
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(beside_link));  // not what this export writes
  EXPECT_EQ(note_count(), 0u);
  EXPECT_EQ(read_file(path("real/real.html")), "new");
}

TEST_F(InterruptedExport, AnExportGoesAheadWhenItsNoteCannotBeWritten) {
  write_file(path("taken"), "a file where the notes folder would be");
  // The notes path is a file, so no note can be stored under it. Building the note must neither
  // throw nor stop the export.
  const ExportNote note(path("taken"), path("out.txt"));
  EXPECT_EQ(export_text(path("out.txt"), "x"), "<ok>");
  EXPECT_EQ(read_file(path("out.txt")), "x");
}

}  // namespace
}  // namespace postwren::workspace::file_export
