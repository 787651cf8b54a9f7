// The editor's reads and writes of article files: a save writes only over the file the
// editor read, and a new article never takes the place of anything on disk.
#include <gtest/gtest.h>

#include <functional>

#include "workspace/operations.hpp"
#include "workspace/workspace_fixture.hpp"

namespace postwren::workspace::operations {
namespace {

namespace fs = std::filesystem;
using article::ArticleFrontMatter;
using article::FileState;
using testing::read_file;
using testing::set_mtime;
using testing::write_file;

// The blank line after the closing dashes is not part of the body: opening this article gives
// "First paragraph.\n" as its content. The text ends in 'h', '.' and a newline, which the case
// with other bytes of the same length counts on.
constexpr std::string_view kShared = "---\ntitle: Shared\ntags:\n- a\n---\n\nFirst paragraph.\n";

class EditorFile : public testing::WorkspaceTest {
 protected:
  Workspace workspace() const { return ws_; }
  fs::path at(const std::string& relative) const { return ws_ / relative; }

  // An empty result stands for no file at that path. A failed call gives an empty result too, so
  // the expectation inside is what keeps a failure from passing for an absent file.
  std::optional<FileState> state_now(const std::string& relative) const {
    auto state = article_file_state(workspace(), relative);
    EXPECT_TRUE(state) << state.error().message();
    return state ? *state : std::nullopt;
  }

  // Sets the title and nothing else. A save keeps the stored value of a member left unset, so this
  // input does not clear the tags.
  static ArticleFrontMatter titled(std::string title) {
    ArticleFrontMatter fm;
    fm.title = std::move(title);
    return fm;
  }
};

TEST_F(EditorFile, ASaveWritesOnlyOverTheFileTheEditorRead) {
  const std::string kTheirs = "---\ntitle: Theirs\ntags:\n- b\n---\n\nTheir paragraph.\n";
  // One thing that may happen to the file between opening and saving: `act` does it, `meanwhile`
  // names it in a failure, and `saved` tells whether the save has to go through.
  struct Case {
    const char* meanwhile;
    std::function<void(const fs::path&)> act;
    bool saved;
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&) {}, true},
      {"the same bytes written again, later",
       [](const fs::path& f) {
         write_file(f, std::string(kShared));
         // Set by hand, so that the time differs whatever the clock's resolution. A changed time
         // alone must not count as a changed file.
         set_mtime(f, 2000000000);
       },
       true},
      {"another editor's title, tags and paragraph", [&](const fs::path& f) { write_file(f, kTheirs); }, false},
      {"the same length, other bytes",
       [](const fs::path& f) {
         std::string text(kShared);
         // Position size - 3 is the 'h' of "paragraph", before the full stop and the newline. The
         // length stays the same, so comparing sizes alone would let this save through.
         text[text.size() - 3] = '?';
         write_file(f, text);
       },
       false},
      {"bytes that are not UTF-8", [](const fs::path& f) { write_file(f, "caf\xe9\n"); }, false},
      {"the file removed", [](const fs::path& f) { fs::remove(f); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.meanwhile);
    // Written anew for each case, since the one before may have saved over the file, changed it or
    // removed it.
    write_file(at("shared.md"), std::string(kShared));
    auto opened = open_article(workspace(), "shared.md");
    ASSERT_TRUE(opened) << opened.error().message();
    // The state handed out with the text must equal one asked for separately, or the save below
    // would be refused with nothing changed.
    EXPECT_EQ(opened->read_from, state_now("shared.md"));
    EXPECT_EQ(opened->article.content, "First paragraph.\n");
    c.act(at("shared.md"));
    // Taken after the other change and before the save. A removed file gives an empty value, so a
    // save that put it back would show as a difference too.
    const std::optional<std::string> before =
        fs::exists(at("shared.md")) ? std::optional(read_file(at("shared.md"))) : std::nullopt;

    auto outcome = save_article(workspace(), "shared.md", "Mine.\n", titled("Mine"), opened->read_from);
    // The call itself succeeds either way: a refusal is told by an empty `saved`, not by an error.
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(outcome->saved.has_value(), c.saved);
    if (c.saved) {
      // This must describe the file as just written, not as it was opened; otherwise the editor's
      // next save would clash with its own last one.
      EXPECT_EQ(outcome->saved->read_from, state_now("shared.md"));
      EXPECT_EQ(outcome->saved->article.meta.title, "Mine");
      EXPECT_TRUE(read_file(at("shared.md")).ends_with("---\n\nMine.\n"));
    } else {
      // Nothing written, and the editor learns what is on disk now.
      EXPECT_EQ(outcome->on_disk, state_now("shared.md"));
      const std::optional<std::string> after =
          fs::exists(at("shared.md")) ? std::optional(read_file(at("shared.md"))) : std::nullopt;
      EXPECT_EQ(after, before);
    }
  }
}

TEST_F(EditorFile, ASaveThatExpectsNoFileWritesNoneOverOneThatAppeared) {
  // The last argument is the state expected on disk, and an empty one means that no file is
  // expected. With no front matter given either, the title comes from the heading: "# New" gives
  // "New".
  auto fresh = save_article(workspace(), "new.md", "# New\n", std::nullopt, std::nullopt);
  ASSERT_TRUE(fresh && fresh->saved);
  EXPECT_EQ(fresh->saved->article.meta.title, "New");

  write_file(at("theirs.md"), "# Theirs\n");
  auto over = save_article(workspace(), "theirs.md", "# Mine\n", std::nullopt, std::nullopt);
  ASSERT_TRUE(over);
  EXPECT_FALSE(over->saved);
  // The refusal hands back the state of the file that appeared; passing that state to the next
  // save is what lets it overwrite.
  EXPECT_EQ(over->on_disk, state_now("theirs.md"));
  EXPECT_EQ(read_file(at("theirs.md")), "# Theirs\n");
  // Keeping one's own text over theirs, once asked: expecting what is on disk now.
  auto kept = save_article(workspace(), "theirs.md", "# Mine\n", std::nullopt, over->on_disk);
  ASSERT_TRUE(kept && kept->saved);
  EXPECT_EQ(kept->saved->article.meta.title, "Mine");
}

// The saved article is what the file holds: a title left out of the input is the
// stored one, not the empty field the editor sent.
TEST_F(EditorFile, TheSavedArticleIsWhatTheFileHolds) {
  write_file(at("a.md"), "---\ntitle: Kept\ncategory: c\n---\n\nNo heading.\n");
  auto opened = open_article(workspace(), "a.md");
  ASSERT_TRUE(opened);
  ArticleFrontMatter cleared;
  // An empty string is a value and replaces the stored "c", while the title, never set here, stays
  // "Kept". The new body has no heading that could supply one.
  cleared.category = "";
  auto outcome = save_article(workspace(), "a.md", "Still no heading.\n", cleared, opened->read_from);
  ASSERT_TRUE(outcome && outcome->saved);
  const auto& meta = outcome->saved->article.meta;
  EXPECT_EQ(meta.title, "Kept");
  EXPECT_EQ(meta.category, "");
  EXPECT_EQ(outcome->saved->article.content, "Still no heading.\n");
  auto reread = read_article(workspace(), "a.md");
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->meta, meta);
  // The state given back is the one the next save expects.
  auto again = save_article(workspace(), "a.md", "Third.\n", std::nullopt, outcome->saved->read_from);
  ASSERT_TRUE(again && again->saved);
}

TEST_F(EditorFile, ANewArticleNeverTakesThePlaceOfAnything) {
  write_file(at("text.md"), "# Someone's\n");
  write_file(at("latin1.md"), "caf\xe9\n");
  fs::create_directories(at("folder.md"));
  // A link whose target is missing: a check that follows links finds nothing there, yet the name
  // is in use.
  fs::create_symlink(ws_ / "nowhere.md", at("dangling.md"));
  fs::create_symlink(ws_ / "text.md", at("alias.md"));
  for (const char* taken : {"text.md", "latin1.md", "folder.md", "dangling.md", "alias.md"}) {
    SCOPED_TRACE(taken);
    auto created = create_new_article(workspace(), taken, "", titled("Untitled"));
    ASSERT_TRUE(created) << created.error().message();
    // A taken name is no error: the call succeeds with an empty result, whatever kind of thing
    // holds the name.
    EXPECT_FALSE(*created);
  }
  EXPECT_EQ(read_file(at("text.md")), "# Someone's\n");
  EXPECT_EQ(read_file(at("latin1.md")), "caf\xe9\n");
  EXPECT_TRUE(fs::is_directory(at("folder.md")));
  // Writing through the dangling link would have made its target.
  EXPECT_FALSE(fs::exists(ws_ / "nowhere.md"));

  // The folders above the new article do not exist yet and are made on the way.
  auto created = create_new_article(workspace(), "drafts/deep/untitled.md", "", titled("Untitled"));
  ASSERT_TRUE(created && *created) << (created ? "taken" : created.error().message());
  EXPECT_EQ((*created)->article.meta.relative_path, "drafts/deep/untitled.md");
  EXPECT_EQ((*created)->article.meta.title, "Untitled");
  EXPECT_EQ((*created)->read_from, state_now("drafts/deep/untitled.md"));
  auto again = create_new_article(workspace(), "drafts/deep/untitled.md", "", titled("Untitled"));
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

TEST_F(EditorFile, PathsAreCheckedAsForEveryArticleCommand) {
  const fs::path outside = dir_.path() / "outside";
  write_file(outside / "secret.md", "# Secret");
  fs::create_symlink(outside / "secret.md", at("secret.md"));
  // The file link leads to something that exists, but out/new.md does not exist yet, so there the
  // folder has to be resolved to see that it lies outside.
  fs::create_directory_symlink(outside, at("out"));
  const std::string escapes = "Path resolution failed: path escapes workspace";
  EXPECT_EQ(open_article(workspace(), "secret.md").error().message(), escapes);
  EXPECT_EQ(article_file_state(workspace(), "secret.md").error().message(), escapes);
  EXPECT_EQ(save_article(workspace(), "secret.md", "x", std::nullopt, std::nullopt).error().message(), escapes);
  EXPECT_EQ(create_new_article(workspace(), "out/new.md", "x", std::nullopt).error().message(), escapes);
  EXPECT_EQ(open_article(workspace(), "../ws/a.md").error().message(), "Path resolution failed: invalid relative path");
  EXPECT_EQ(open_article(workspace(), "missing.md").error().message(), "Article not found: missing.md");
  // Asking for the state of a missing file succeeds with an empty value, while opening it is an
  // error.
  EXPECT_EQ(state_now("missing.md"), std::nullopt);
  EXPECT_EQ(read_file(outside / "secret.md"), "# Secret");
  EXPECT_FALSE(fs::exists(outside / "new.md"));
}

}  // namespace
}  // namespace postwren::workspace::operations
