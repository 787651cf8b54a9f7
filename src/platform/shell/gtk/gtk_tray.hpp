// The tray icon as a StatusNotifier item (AppIndicator), for the gtk backend.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>

#include "platform/shell/gtk/gtk_menu.hpp"
#include "platform/shell/menu.hpp"
#include "platform/shell/types.hpp"

namespace postwren::platform::shell::gtk {

class NativeTray {
 public:
  // Writes the icon as a PNG into `icon_dir` and shows the indicator with the tooltip
  // as its title and the menu. An indicator reports no click on the icon itself (its
  // host opens the menu); a middle click chooses the menu's first entry. Main thread
  // only.
  static std::expected<std::unique_ptr<NativeTray>, ShellError> create(const TrayConfig& config,
                                                                       const std::filesystem::path& icon_dir,
                                                                       MenuActions actions);
  ~NativeTray();

  std::expected<void, ShellError> set_menu(const Menu& menu);

 private:
  NativeTray() = default;
  void* indicator_ = nullptr;  // AppIndicator*
  MenuActions actions_;
};

}  // namespace postwren::platform::shell::gtk
