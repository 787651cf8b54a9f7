/*
 * Compares plugin records with their exact JSON text and reads plugin sources back from it.
 * Records go through to_value(), which keeps a fixed key order; sources also have a stored form
 * from to_stored_value(), with the keys sorted. source_from_value() must accept both forms and
 * refuse values of the wrong shape. Since whole texts are compared, a moved, missing or additional
 * key fails a test even when the JSON means the same.
 */
#include "plugin/types.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json/form.hpp"
#include "base/json/text_writer.hpp"

namespace postwren::plugin::types {
namespace {

// Dereferences the writer's result unchecked, so it is only for values that can be written.
std::string compact(const Value& v) { return *base::json::write_compact(v); }

// Sets only the identifying fields and the source. The rest keep their defaults, which the first
// case below spells out: null icon and homepage, both switches true, installedAt 0.
PluginInfo bare_info() {
  PluginInfo info;
  info.id = "demo";
  info.name = "Demo";
  info.version = "1.0.0";
  info.package_name = "demo-plugin";
  info.source = LocalDirSource{"/p/demo"};
  return info;
}

TEST(PluginRecords, WritersKeepKeyOrderNullsAndOmissions) {
  struct Case {
    Value written;
    std::string json;
  };
  // Changes every field that bare_info() leaves at its default, so a writer that ignored one would
  // show.
  PluginInfo full = bare_info();
  full.icon = "https://x/icon.png";
  full.homepage = "https://x";
  full.enabled = false;
  full.auto_update = false;
  full.source = TarballSource{"https://h/a.tgz", "ab", true};
  full.installed_at = 1767225600;
  // The fifth value is absent and must leave no key behind, though the warning after it is
  // written.
  PluginUpdateResultItem updated{"zhihu", true, "1.0.0", "1.1.0", std::nullopt, "plugin-reload-failed"};
  // Absent values are treated in two ways: a plugin's icon and homepage stay as null, while
  // versions and warnings in the result records are left out entirely.
  const Case cases[] = {
      {to_value(bare_info()),
       R"({"id":"demo","name":"Demo","version":"1.0.0","icon":null,"homepage":null,"packageName":"demo-plugin",)"
       R"("enabled":true,"autoUpdate":true,"source":{"type":"localDir","path":"/p/demo"},"installedAt":0})"},
      {to_value(full),
       R"({"id":"demo","name":"Demo","version":"1.0.0","icon":"https://x/icon.png","homepage":"https://x",)"
       R"("packageName":"demo-plugin","enabled":false,"autoUpdate":false,)"
       R"("source":{"type":"tarball","url":"https://h/a.tgz","sha256":"ab","official":true},"installedAt":1767225600})"},
      {to_value(PluginUpdateResultItem{"zhihu", false}), R"({"pluginId":"zhihu","success":false})"},
      {to_value(updated),
       R"({"pluginId":"zhihu","success":true,"fromVersion":"1.0.0","toVersion":"1.1.0","reloadWarning":"plugin-reload-failed"})"},
      {to_value(PluginOperationResult{bare_info(), std::nullopt}),
       "{\"plugin\":" + compact(to_value(bare_info())) + "}"},
      {to_value(PluginOperationResult{bare_info(), "app not ready"}),
       "{\"plugin\":" + compact(to_value(bare_info())) + ",\"reloadWarning\":\"app not ready\"}"},
      {base::json::json_of(std::vector<PluginInfo>{}), "[]"},
      {to_value(PluginSource(NpmSource{"@scope/x@1.2.0"})), R"({"type":"npm","spec":"@scope/x@1.2.0"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(compact(c.written), c.json);
}

TEST(PluginSourceStoredForm, SortsKeysAndReadsBack) {
  // The tarball has an empty digest and a false flag: both must still be written, not dropped as
  // defaults.
  const PluginSource sources[] = {NpmSource{"pkg@1"}, TarballSource{"https://h/a.tgz", "", false},
                                  LocalDirSource{"/home/u/plugin"}};
  const std::string stored[] = {R"({"spec":"pkg@1","type":"npm"})",
                                R"({"official":false,"sha256":"","type":"tarball","url":"https://h/a.tgz"})",
                                R"({"path":"/home/u/plugin","type":"localDir"})"};
  for (std::size_t i = 0; i < std::size(sources); ++i) {
    const Value value = to_stored_value(sources[i]);
    EXPECT_EQ(compact(value), stored[i]);
    auto back = source_from_value(value);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, sources[i]);
    // The direct form, "type" first, reads too.
    EXPECT_EQ(*source_from_value(to_value(sources[i])), sources[i]);
  }
}

TEST(PluginSourceReader, DefaultsUnknownKeysAndRefusals) {
  // Returns the reader's result unopened, so the same helper serves the accepted and the refused
  // texts.
  auto read = [](const char* text) { return source_from_value(Value::parse(text)); };
  // Missing sha256 and official become "" and false.
  EXPECT_EQ(*read(R"({"type":"tarball","url":"https://h/a.tgz"})"),
            PluginSource(TarballSource{"https://h/a.tgz", "", false}));
  EXPECT_EQ(*read(R"({"type":"localDir","path":"/x","extra":[1,{"y":2}]})"), PluginSource(LocalDirSource{"/x"}));
  // A default applies only to a missing key: sha256 given as null is refused, as is "yes" for a
  // boolean. Type names must match in case, so "Npm" fails, and spec has no default.
  const char* refused[] = {
      "null",
      R"("npm")",
      R"([ "npm", "spec" ])",
      R"({"spec":"x"})",
      R"({"type":"Npm","spec":"x"})",
      R"({"type":"LOCALDIR","path":"/x"})",
      R"({"type":7,"spec":"x"})",
      R"({"type":"npm","spec":null})",
      R"({"type":"npm"})",
      R"({"type":"tarball","url":"https://h","official":"yes"})",
      R"({"type":"tarball","url":"https://h","sha256":null})",
      R"({"type":"localDir","path":5})",
  };
  for (const char* text : refused) EXPECT_FALSE(read(text)) << text;
}

}  // namespace
}  // namespace postwren::plugin::types
