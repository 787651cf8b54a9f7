// The system properties, the feedback context built from them, and the User-Agent.
#include "analytics/system_properties.hpp"

#include <gtest/gtest.h>

#include "analytics/dispatcher.hpp"
#include "analytics_fixture.hpp"
#include "base/json/text_writer.hpp"
#include "platform/sysinfo.hpp"
#include "test_support/env.hpp"

namespace postwren::beaconry {
namespace {

namespace json = base::json;

TEST(AnalyticsSystem, OsReleaseGivesNameAndThreePartVersion) {
  struct Case {
    std::string text;
    std::string name, version;
  };
  // Numeric versions of one to three parts are filled up to three, and each part is read as a
  // number, so 12 becomes 12.0.0 and 22.04 becomes 22.4.0 without its leading zero. Other text,
  // such as "edge" or four parts, is passed on as it stands. A missing version gives "Unknown" and
  // a missing name gives "Linux".
  const Case cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
       "Debian GNU/Linux", "12.0.0"},
      {"NAME=Ubuntu\nVERSION_ID=\"22.04\"\n", "Ubuntu", "22.4.0"},
      {"NAME='Fedora Linux'\nVERSION_ID=39.1.2\n", "Fedora Linux", "39.1.2"},
      {"NAME=\"Arch Linux\"\nBUILD_ID=rolling\n", "Arch Linux", "Unknown"},
      {"NAME=\"Say \\\"hi\\\"\"\nVERSION_ID=2024.1.2.3\n", "Say \"hi\"", "2024.1.2.3"},
      {"VERSION_ID=\"edge\"\n", "Linux", "edge"},
      {"", "Linux", "Unknown"},
  };
  for (const auto& c : cases) {
    const auto os = platform::sysinfo::parse_os_release(c.text);
    EXPECT_EQ(os.name, c.name) << c.text;
    EXPECT_EQ(os.version, c.version) << c.text;
  }
}

TEST(AnalyticsSystem, CollectsTheLocaleAsALanguageTag) {
  test_support::ScopedEnv env;
  // The first three variables take precedence over LANG by convention, so they are cleared to let
  // LANG decide. The locale loses its encoding and gets a hyphen: zh_CN.UTF-8 becomes zh-CN.
  env.set("LANGUAGE", nullptr).set("LC_ALL", nullptr).set("LC_MESSAGES", nullptr).set("LANG", "zh_CN.UTF-8");
  const auto props = get_info(std::string("2.40.5"));
  EXPECT_EQ(props.locale, "zh-CN");
  EXPECT_EQ(props.engine_name, "WebKit");
  EXPECT_EQ(props.engine_version, "2.40.5");
  EXPECT_EQ(props.os_name, platform::sysinfo::os_release().name);
  // This is a debug build.
  EXPECT_TRUE(props.is_debug);

  // The C locale names no language, so the tag is empty; an unknown engine version is likewise an
  // empty string.
  env.set("LANG", "C");
  const auto bare = get_info(std::nullopt);
  EXPECT_EQ(bare.locale, "");
  EXPECT_EQ(bare.engine_version, "");
  EXPECT_EQ(bare.engine_name, "WebKit");
}

TEST(AnalyticsSystem, PropertiesObjectHasEightSortedKeys) {
  EXPECT_EQ(json::write_compact_lossy(system_properties_object(test_properties(), "1.2.3-beta.1")),
            R"({"appVersion":"1.2.3-beta.1","engineName":"WebKit","engineVersion":"2.40.5","isDebug":false,)"
            R"("locale":"de-DE","osName":"Debian GNU/Linux","osVersion":"12.0.0",)"
            R"("sdkVersion":"postwren-plugin-beaconry@1.0.0"})");
}

TEST(AnalyticsSystem, FeedbackContextKeepsTheSystemsValuesAndAddsOtherKeys) {
  // The system's osName wins over the one given here. Keys are sorted by byte value at both
  // levels, so Alpha comes before appVersion, and a null value is kept.
  const Value context = {{"page", {{"z", 1}, {"a", 2}}}, {"osName", "Other"}, {"zeta", true}, {"Alpha", nullptr}};
  EXPECT_EQ(json::write_compact_lossy(build_feedback_context(context, test_properties(), "1.0.0")),
            R"({"Alpha":null,"appVersion":"1.0.0","engineName":"WebKit","engineVersion":"2.40.5","isDebug":false,)"
            R"("locale":"de-DE","osName":"Debian GNU/Linux","osVersion":"12.0.0","page":{"a":2,"z":1},)"
            R"("sdkVersion":"postwren-plugin-beaconry@1.0.0","zeta":true})");

  const Value plain = system_properties_object(test_properties(), "1.0.0");
  // A context that is not an object has no keys to merge, so it is dropped without an error and
  // the properties stand alone.
  for (const Value& other : {Value(nullptr), Value("text"), Value(3), Value(true), Value::array({1, 2})}) {
    EXPECT_EQ(build_feedback_context(other, test_properties(), "1.0.0"), plain) << other.dump();
  }
  EXPECT_EQ(build_feedback_context(std::nullopt, test_properties(), "1.0.0"), plain);
}

TEST(AnalyticsSystem, UserAgentHasNoControlCharacters) {
  EXPECT_EQ(user_agent(test_properties()), "Debian GNU/Linux/12.0.0 WebKit/2.40.5 de-DE");
  SystemProperties odd = test_properties();
  odd.os_name = "Evil\r\nX-Injected: 1";
  odd.locale = "";
  // CR and LF are removed with nothing in their place, so the rest of the name stays inside the
  // one header value. An empty locale still leaves the space before it.
  EXPECT_EQ(user_agent(odd), "EvilX-Injected: 1/12.0.0 WebKit/2.40.5 ");
}

}  // namespace
}  // namespace postwren::beaconry
