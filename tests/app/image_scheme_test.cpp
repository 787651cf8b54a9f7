// The preview's image scheme: the images an article names in the workspace and on this
// machine, and nothing else of the disk, whatever address the page asks for.
#include "app/image_scheme.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "base/url.hpp"
#include "test_support/files.hpp"
#include "test_support/hang_guard.hpp"
#include "test_support/temp_dir.hpp"
#include "workspace/images.hpp"

namespace postwren::app::image_scheme {
namespace {

namespace fs = std::filesystem;
using test_support::write_file;

// Just the signature is genuine and the rest is filler, so a file passes for a PNG here by its
// first eight bytes, not by being decodable.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR and the rest";
const std::string kJpeg = "\xff\xd8\xff\xe0 JFIF and the rest";

// The complement of the unreserved set is what gets escaped, slashes included, so a whole path
// becomes one segment: "images/a.png" turns into "images%2Fa.png". Dots are unreserved, so ".."
// reaches the scheme as it is.
std::string encoded(const std::string& path) { return base::url::percent_encode(path, ~base::url::kUnreserved); }
std::string in_workspace(const std::string& path) { return "postwren-image://localhost/workspace/" + encoded(path); }
// The leading slash is escaped as well: "/etc/passwd" is asked for as "file/%2Fetc%2Fpasswd".
std::string on_disk(const fs::path& path) { return "postwren-image://localhost/file/" + encoded(path.string()); }

class ImageScheme : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(ws_ / "images/a.png", kPng);
    // The article is not asked for itself; it makes the notes folder exist for the paths that go
    // through "notes/..".
    write_file(ws_ / "notes/post.md", "![a](../images/a.png)");
    write_file(ws_ / "photo.JPG", kJpeg);
    // A JPEG named as a PNG is still an image, served as what it is.
    write_file(ws_ / "mislabelled.png", kJpeg);
    write_file(ws_ / "text.png", "just some text, named as an image");
    // Image bytes under a name that is no image's, the reverse of text.png: the scheme wants both
    // the name and the content to fit.
    write_file(ws_ / "notes.txt", std::string(kPng));
    write_file(outside_ / "secret.png", kPng);
    write_file(outside_ / "secret.txt", "a secret");
    fs::create_directories(ws_ / "folder.png");
    // Both links out lead to a genuine image, so a refusal can come only from where they point;
    // link.png, which stays inside, is the counterpart that must be served.
    fs::create_symlink(outside_ / "secret.png", ws_ / "out.png");
    fs::create_symlink(outside_, ws_ / "outside-folder");
    fs::create_symlink(ws_ / "images/a.png", ws_ / "link.png");
    ASSERT_EQ(::mkfifo((ws_ / "pipe.png").c_str(), 0644), 0);
    // Larger than any image the preview shows: a PNG's start, then a hole.
    write_file(ws_ / "huge.png", kPng);
    // Growing the file keeps its PNG start and puts it one byte over the limit, so its size is the
    // sole reason to refuse it.
    fs::resize_file(ws_ / "huge.png", images_bound + 1);
  }

  static constexpr std::uintmax_t images_bound = workspace::images::kMaxImageBytes;

  // Members are initialised in the order of their declaration, so dir_ has to stay ahead of the
  // two paths built from it. The folders are siblings, which lets "../outside/secret.png" climb
  // from the workspace to a file that exists.
  test_support::TempDir dir_;
  const fs::path ws_ = dir_.path() / "ws";
  const fs::path outside_ = dir_.path() / "outside";
};

TEST_F(ImageScheme, ServesImagesOfTheWorkspaceAndOfThisMachineOnly) {
  struct Case {
    std::string what;
    std::string url;
    int status;
    std::string mime_type;
  };
  // The place in the address decides the rule: secret.png is served under "file/" but refused
  // under "workspace/". A path that is refused gives 403; a file that does not exist, or an
  // address not of the scheme's form, gives 404. For example, "notes/../images/a.png" ends inside
  // the workspace, while "notes/../../outside/secret.png" climbs one level more and ends outside
  // it.
  const Case cases[] = {
      {"relative to the workspace", in_workspace("images/a.png"), 200, "image/png"},
      {"from an article's folder", in_workspace("notes/../images/a.png"), 200, "image/png"},
      {"with ./ in it", in_workspace("./images/./a.png"), 200, "image/png"},
      {"any case of extension", in_workspace("photo.JPG"), 200, "image/jpeg"},
      {"by what its bytes are", in_workspace("mislabelled.png"), 200, "image/jpeg"},
      {"a link within the workspace", in_workspace("link.png"), 200, "image/png"},
      {"an absolute path", on_disk(outside_ / "secret.png"), 200, "image/png"},
      {"an absolute path through ..", on_disk(ws_ / "notes/../images/a.png"), 200, "image/png"},
      {"../ out of the workspace", in_workspace("../outside/secret.png"), 403, "text/plain"},
      {"../ out from a folder", in_workspace("notes/../../outside/secret.png"), 403, "text/plain"},
      {"a link out of the workspace", in_workspace("out.png"), 403, "text/plain"},
      {"through a linked folder out", in_workspace("outside-folder/secret.png"), 403, "text/plain"},
      {"an absolute path in the workspace's place", in_workspace((outside_ / "secret.png").string()), 403,
       "text/plain"},
      {"text named as an image", in_workspace("text.png"), 403, "text/plain"},
      {"text named as an image, absolute", on_disk(ws_ / "text.png"), 403, "text/plain"},
      {"an image not named as one", in_workspace("notes.txt"), 403, "text/plain"},
      {"a file that is no image", on_disk(outside_ / "secret.txt"), 403, "text/plain"},
      {"a system file", on_disk("/etc/passwd"), 403, "text/plain"},
      {"a folder named as an image", in_workspace("folder.png"), 403, "text/plain"},
      {"a FIFO named as an image", in_workspace("pipe.png"), 403, "text/plain"},
      {"a FIFO, absolute", on_disk(ws_ / "pipe.png"), 403, "text/plain"},
      {"an image larger than the preview shows", in_workspace("huge.png"), 403, "text/plain"},
      {"nothing there", in_workspace("images/none.png"), 404, "text/plain"},
      {"nothing there, absolute", on_disk(ws_ / "none.png"), 404, "text/plain"},
      {"a relative path as absolute", "postwren-image://localhost/file/images%2Fa.png", 403, "text/plain"},
      // Addresses that are none of the scheme's.
      {"the path in more than one segment", "postwren-image://localhost/workspace/images/a.png", 404, "text/plain"},
      {"another host", "postwren-image://elsewhere/workspace/images%2Fa.png", 404, "text/plain"},
      {"another place", "postwren-image://localhost/other/images%2Fa.png", 404, "text/plain"},
      {"no path", "postwren-image://localhost/workspace/", 404, "text/plain"},
      {"a NUL", "postwren-image://localhost/workspace/a.png%00.png", 404, "text/plain"},
      {"a broken escape", "postwren-image://localhost/workspace/a%2.png", 404, "text/plain"},
      {"a query", "postwren-image://localhost/workspace/images%2Fa.png?x", 404, "text/plain"},
  };
  for (const Case& c : cases) {
    // Nothing waits for a writer of a FIFO.
    const platform::shell::SchemeResponse response =
        test_support::without_hanging([&] { return serve(c.url, ws_); }, c.what);
    // These checks do not stop the loop, so one run reports each case that fails, named by its
    // description.
    EXPECT_EQ(response.status, c.status) << c.what << ": " << response.body;
    EXPECT_EQ(response.mime_type, c.mime_type) << c.what;
    if (c.status == 200) {
      // The expected bytes follow the MIME type, not the name: mislabelled.png must come back as
      // the JPEG it holds.
      EXPECT_EQ(response.body, c.mime_type == "image/png" ? kPng : kJpeg) << c.what;
    } else {
      // A refusal must give away neither the text of secret.txt nor a path with "secret" in it.
      EXPECT_EQ(response.body.find("secret"), std::string::npos) << c.what;
    }
  }
}

TEST_F(ImageScheme, WithoutAWorkspaceOnlyAbsolutePathsAreFound) {
  // The image does exist in ws_, so the 404 comes from having no workspace to look in.
  EXPECT_EQ(serve(in_workspace("images/a.png"), std::nullopt).status, 404);
  // The same file is found by its absolute path, which needs no workspace to resolve.
  EXPECT_EQ(serve(on_disk(ws_ / "images/a.png"), std::nullopt).status, 200);
  // A workspace folder that has gone finds nothing in it.
  EXPECT_EQ(serve(in_workspace("images/a.png"), dir_.path() / "gone").status, 404);
}

}  // namespace
}  // namespace postwren::app::image_scheme
