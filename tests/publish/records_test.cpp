/*
 * Checks the JSON text of a platform's record as one whole string, so key order counts as well as
 * content.
 */
#include "publish/records.hpp"

#include <gtest/gtest.h>

#include "base/json/text_writer.hpp"

namespace postwren::publish {
namespace {

std::string compact(const Value& v) { return *base::json::write_compact(v); }

TEST(PlatformMeta, SourceIsLeftOutWhenAbsent) {
  EXPECT_EQ(
      compact(to_value(PlatformMeta{"zhihu", "Zhihu", "https://z/i.png", "https://z", {}, "plugin"})),
      R"({"id":"zhihu","name":"Zhihu","icon":"https://z/i.png","homepage":"https://z","capabilities":[],"source":"plugin"})");
  // An absent source drops its key instead of writing null, while the empty icon is still written
  // as an empty string.
  EXPECT_EQ(compact(to_value(PlatformMeta{"cms:1", "B", "", "https://b", {"cms"}, std::nullopt})),
            R"({"id":"cms:1","name":"B","icon":"","homepage":"https://b","capabilities":["cms"]})");
}

}  // namespace
}  // namespace postwren::publish
