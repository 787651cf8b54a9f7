// What counts as an image the preview may show: a name of an image type and the bytes
// of one.
#include "workspace/images.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace postwren::workspace::images {
namespace {

TEST(ImageType, NeedsAnImageNameAndAnImageSignature) {
  using namespace std::string_literals;
  const std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s;
  struct Case {
    std::string name;
    std::string head;
    std::optional<std::string> type;
  };
  const Case cases[] = {
      {"a.png", png, "image/png"},
      {"a.PNG", png, "image/png"},
      {"a.jpg", "\xff\xd8\xff\xdb"s, "image/jpeg"},
      {"a.jpeg", "\xff\xd8\xff\xe1"s, "image/jpeg"},
      {"a.gif", "GIF89a\x01\0"s, "image/gif"},
      {"a.gif", "GIF87a\x01\0"s, "image/gif"},
      {"a.webp", "RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
      {"a.bmp", "BM\x36\0\0\0"s, "image/bmp"},
      {"a.ico", "\0\0\1\0\1\0"s, "image/x-icon"},
      {"a.avif",
       "\0\0\0\x1c"
       "ftypavif"s,
       "image/avif"},
      // The name says one image type, the bytes another: what the bytes are.
      {"a.png", "\xff\xd8\xff\xdb"s, "image/jpeg"},
      // Not named as an image, or not one.
      {"a.txt", png, std::nullopt},
      {"png", png, std::nullopt},
      {".png", png, std::nullopt},
      {"a.png.txt", png, std::nullopt},
      {"a.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\">"s, std::nullopt},
      {"a.png", "not an image at all", std::nullopt},
      {"a.png", "\x89PNG"s, std::nullopt},
      {"a.png", "", std::nullopt},
      {"a.webp", "RIFF\x24\0\0\0WAVEfmt "s, std::nullopt},
      {"a.avif",
       "\0\0\0\x1c"
       "ftypmp42"s,
       std::nullopt},
  };
  for (const Case& c : cases) {
    const auto type = image_type(c.name, c.head);
    EXPECT_EQ(type ? std::optional<std::string>(*type) : std::nullopt, c.type) << c.name << " " << c.head;
  }
}

}  // namespace
}  // namespace postwren::workspace::images
