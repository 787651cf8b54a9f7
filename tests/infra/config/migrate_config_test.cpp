/*
 * Checks the version-by-version upgrade of a settings record against a table of cases. Each row
 * fills an AppConfig, hands it to migrate_config, which edits it in place and returns whether it
 * changed anything, and then compares the fields, the final version and the log. The log capture
 * is made anew for each row, so records from one row cannot be counted in the next.
 */
#include "infra/config/migrate_config.hpp"

#include <gtest/gtest.h>

#include "test_support/log_capture.hpp"

namespace postwren::infra::config_migration {
namespace {

using config::AppConfig;

struct Case {
  std::int32_t version;
  std::string list_view, theme_name, ui_theme, interval;
  // Expected afterwards.
  bool changed;
  std::string want_list_view, want_ui_theme, want_interval;
  std::int32_t want_version;
};

TEST(MigrateConfig, StepsFollowTheVersion) {
  // In these rows an empty list view is filled below version 4, an empty UI theme below 5 and an
  // empty interval below 7. So a row at 4 keeps its empty list view but still gets "1h", and one
  // at 7 changes only its version.
  const Case cases[] = {
      {3, "", "default", "", "", true, "list", "serene", "1h", 8},
      {-5, "", "", "", "", true, "list", "serene", "1h", 8},
      {0, "grid", "", "night", "6h", true, "grid", "night", "6h", 8},
      {4, "", "dracula", "night", "", true, "", "dracula", "1h", 8},
      {4, "", "", "night", "", true, "", "night", "1h", 8},
      {4, "", "default", "", "", true, "", "serene", "1h", 8},
      {6, "", "dracula", "", "2h", true, "", "", "2h", 8},
      {5, "", "", "", "", true, "", "", "1h", 8},
      {7, "", "dracula", "", "", true, "", "", "", 8},
      {8, "", "dracula", "", "", false, "", "", "", 8},
      {9, "", "", "", "", false, "", "", "", 9},
  };
  for (const auto& c : cases) {
    test_support::ScopedLogCapture logs;
    AppConfig cfg;
    cfg.version = c.version;
    cfg.editor.article_list_view = c.list_view;
    cfg.editor.theme_name = c.theme_name;
    cfg.ui_theme.theme = c.ui_theme;
    cfg.platform_auth_check_interval = c.interval;
    auto changed = migrate_config(cfg);
    ASSERT_TRUE(changed);
    SCOPED_TRACE("version " + std::to_string(c.version));
    EXPECT_EQ(*changed, c.changed);
    EXPECT_EQ(cfg.version, c.want_version);
    EXPECT_EQ(cfg.editor.article_list_view, c.want_list_view);
    EXPECT_EQ(cfg.editor.theme_name, c.theme_name) << "the editor's theme name is never changed";
    EXPECT_EQ(cfg.ui_theme.theme, c.want_ui_theme);
    EXPECT_EQ(cfg.platform_auth_check_interval, c.want_interval);
    const std::string line = "migrating app config from version " + std::to_string(c.version) + " to 8";
    EXPECT_EQ(logs.has(base::log::Level::Info, "postwren_lib::infra::migrations", line), c.changed);
    EXPECT_EQ(logs.sink().records().size(), c.changed ? 1u : 0u);
  }
}

}  // namespace
}  // namespace postwren::infra::config_migration
