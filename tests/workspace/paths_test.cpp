/*
 * Tests path handling in two layers: rules that look at the text alone, and a Resolver that
 * follows links on disk. A Resolver is opened on a folder that must exist; it then answers
 * existing for files already there and to_create for files still to be made. Both give locations
 * under the canonical folder, and the fixture's workspace is itself a link, so results are
 * compared with the canonical form of real_ and not with ws_.
 */
#include "workspace/paths.hpp"

#include <gtest/gtest.h>

#include "workspace/workspace_fixture.hpp"

namespace postwren::workspace::paths {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

TEST(RelativePathRule, RejectsBlankNulAbsoluteAndParentSegments) {
  // The length 3 is needed because a string built from the bare literal would stop at the NUL and
  // become "a", which is allowed. The three bytes before the tab are an ideographic space, so
  // blank covers more than ASCII. Backslashes separate segments just as slashes do.
  const std::string rejected[] = {"",         "   ",  "\xE3\x80\x80\t", std::string("a\0b", 3),
                                  "/a.md",    "..",   "../a.md",        "a/../b",
                                  "a\\..\\b", "a/..", "..\\a"};
  for (const auto& r : rejected) {
    auto v = validate_relative_path(r);
    ASSERT_FALSE(v) << r;
    EXPECT_EQ(v.error().message(), "Path resolution failed: invalid relative path") << r;
  }
  // Two dots are refused as a whole segment, not as part of a name, so ..a.md and a..b pass, and
  // so does a segment of three dots.
  for (std::string ok : {"a.md", "./a.md", "..a.md", "a..b/c.md", " lead.md", "a\\b.md", "a/./b.md", "...", "a/"}) {
    EXPECT_TRUE(validate_relative_path(ok)) << ok;
  }
}

TEST(PathComponents, CompareOnWholeComponents) {
  // The root is a component of its own. Doubled slashes, inner dots and a trailing slash vanish,
  // but a leading dot stays, as the next line shows.
  EXPECT_EQ(components("/w//a/./b/"), (std::vector<std::string_view>{"/", "w", "a", "b"}));
  EXPECT_EQ(components("./a/."), (std::vector<std::string_view>{".", "a"}));
  EXPECT_TRUE(starts_with("/w/a", "/w"));
  EXPECT_TRUE(starts_with("/w/", "/w"));
  // As plain text /w2 begins with /w, but its first name is w2, not w. Comparing characters would
  // take a neighbouring folder for the workspace.
  EXPECT_FALSE(starts_with("/w2", "/w"));
  EXPECT_FALSE(starts_with("w", "/w"));
  EXPECT_EQ(relative_text("/w/./sub/a.md", "/w/"), "sub/a.md");
  // Works because the leading dot is kept as a component and so matches the base.
  EXPECT_EQ(relative_text("./a.md", "."), "a.md");
  EXPECT_EQ(relative_text("/w/x\\y.md", "/w"), "x/y.md");
  // A path that is not beneath the base comes back whole instead of failing.
  EXPECT_EQ(relative_text("/elsewhere/a.md", "/w"), "/elsewhere/a.md");
  // A byte that is not valid UTF-8 is replaced by U+FFFD, so the result can be used as text.
  EXPECT_EQ(relative_text("/w/\xFF.md", "/w"), "\xEF\xBF\xBD.md");
  EXPECT_EQ(normalise_lexically("w//a/./b/"), fs::path("w/a/b"));
  EXPECT_TRUE(has_markdown_extension("a.md"));
  // Here the stem is a single dot and the ending is md. In .md below, the whole name is the stem
  // and there is no ending.
  EXPECT_TRUE(has_markdown_extension("..md"));
  for (std::string_view no : {".md", "a.MD", "a.markdown", "md", "a.md.txt", ".."}) {
    EXPECT_FALSE(has_markdown_extension(no)) << no;
  }
}

// A workspace reached through a link, with links inside it pointing in and out.
class ResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(real_ / "inner");
    fs::create_directories(outside_ / "deep");
    write_file(real_ / "inner" / "a.md", "a");
    write_file(outside_ / "secret.md", "s");
    fs::create_directory_symlink(real_, ws_);
    fs::create_directory_symlink(outside_, real_ / "out");
    fs::create_directory_symlink(real_ / "inner", real_ / "in");
    fs::create_symlink(outside_ / "secret.md", real_ / "secret.md");
    fs::create_symlink(real_ / "inner" / "a.md", real_ / "alias.md");
    fs::create_symlink(outside_ / "missing.md", real_ / "dangling.md");
    // The two links name each other, so following either one never arrives. A link can be made
    // before its target exists.
    fs::create_symlink(real_ / "loop2", real_ / "loop1");
    fs::create_symlink(real_ / "loop1", real_ / "loop2");
    auto r = Resolver::open(ws_);
    ASSERT_TRUE(r) << r.error().message();
    resolver_.emplace(std::move(*r));
  }

  fs::path canonical(const fs::path& p) { return fs::canonical(p); }
  std::string error_of(const AppResult<ExistingTarget>& r) { return r ? "<ok>" : r.error().message(); }
  std::string error_of(const AppResult<fs::path>& r) { return r ? "<ok>" : r.error().message(); }

  // Declared first because the paths below are built from it in order of declaration.
  test_support::TempDir dir_;
  fs::path real_ = dir_.path() / "real";
  fs::path outside_ = dir_.path() / "outside";
  fs::path ws_ = dir_.path() / "ws";
  // Empty until SetUp has opened the workspace. If opening fails, the assertion there is fatal and
  // the test body does not run, so tests may use it unchecked.
  std::optional<Resolver> resolver_;
};

TEST_F(ResolverTest, ExistingTargetsInsideAreResolvedOthersRefused) {
  EXPECT_EQ(resolver_->canonical(), canonical(real_));
  EXPECT_EQ(resolver_->folder(), ws_);
  auto direct = resolver_->existing("inner/a.md");
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->canonical, canonical(real_) / "inner" / "a.md");
  // canonical has all links followed, while entry keeps the last name as it is. They agree for a
  // plain file and differ for alias.md below.
  EXPECT_EQ(direct->entry, direct->canonical);
  auto through_link = resolver_->existing("in/a.md");
  ASSERT_TRUE(through_link);
  EXPECT_EQ(through_link->canonical, canonical(real_) / "inner" / "a.md");
  auto alias = resolver_->existing("alias.md");
  ASSERT_TRUE(alias);
  EXPECT_EQ(alias->canonical, canonical(real_) / "inner" / "a.md");
  EXPECT_EQ(alias->entry, canonical(real_) / "alias.md");  // the link itself

  const std::string escapes = "Path resolution failed: path escapes workspace";
  EXPECT_EQ(error_of(resolver_->existing("secret.md")), escapes);
  EXPECT_EQ(error_of(resolver_->existing("out/secret.md")), escapes);
  EXPECT_EQ(error_of(resolver_->existing("loop1")),
            "Path resolution failed: canonicalize article: Too many levels of symbolic links");
  EXPECT_EQ(error_of(resolver_->existing("dangling.md")),
            "Path resolution failed: canonicalize article: No such file or directory");
}

TEST_F(ResolverTest, NewTargetsMustBeReachedThroughFoldersInside) {
  EXPECT_EQ(*resolver_->to_create("new.md"), canonical(real_) / "new.md");
  // in leads to inner, and x and y do not exist yet. The part that exists is resolved and the rest
  // is appended.
  EXPECT_EQ(*resolver_->to_create("in/x/y/new.md"), canonical(real_) / "inner" / "x" / "y" / "new.md");
  EXPECT_EQ(*resolver_->to_create("./fresh/a.md"), canonical(real_) / "fresh" / "a.md");
  // The last name is not followed, even when it is a link that leads outside.
  EXPECT_EQ(*resolver_->to_create("dangling.md"), canonical(real_) / "dangling.md");
  const std::string escapes = "Path resolution failed: path escapes workspace";
  EXPECT_EQ(error_of(resolver_->to_create("out/new.md")), escapes);
  // Folders still to be made beneath a link that leads out are refused too.
  EXPECT_EQ(error_of(resolver_->to_create("out/deep/x/new.md")), escapes);
  // A loop on the way cannot be shown to stay inside, so it is refused as an escape. As the
  // article itself, loop1 gives the system's own message instead.
  EXPECT_EQ(error_of(resolver_->to_create("loop1/new.md")), escapes);
}

TEST(ResolverOpen, AMissingWorkspaceCannotBeCanonicalised) {
  test_support::TempDir dir;
  auto r = Resolver::open(dir.path() / "gone");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Path resolution failed: canonicalize workspace: No such file or directory");
}

}  // namespace
}  // namespace postwren::workspace::paths
