// Menus and the tray icon as data. The backend turns them into native menus (which can
// fail); the headless backend keeps them for tests to read.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace postwren::platform::shell {

struct MenuItem {
  enum class Kind { Normal, Submenu, Separator, Predefined };

  Kind kind = Kind::Normal;
  // The id that a click reports ("menu:click" payload); for predefined items the
  // native action ("copy", "paste", "quit" ...).
  std::string id;
  std::string text;
  std::optional<std::string> accelerator;
  bool enabled = true;
  std::vector<MenuItem> children;  // Submenu

  static MenuItem item(std::string id, std::string text, std::optional<std::string> accelerator = std::nullopt) {
    return MenuItem{Kind::Normal, std::move(id), std::move(text), std::move(accelerator), true, {}};
  }
  static MenuItem submenu(std::string text, std::vector<MenuItem> children) {
    return MenuItem{Kind::Submenu, {}, std::move(text), std::nullopt, true, std::move(children)};
  }
  static MenuItem separator() { return MenuItem{Kind::Separator, {}, {}, std::nullopt, true, {}}; }
  static MenuItem predefined(std::string action, std::string text) {
    return MenuItem{Kind::Predefined, std::move(action), std::move(text), std::nullopt, true, {}};
  }
};

struct Menu {
  // The interface language its texts are in.
  std::string language;
  std::vector<MenuItem> items;
};

struct TrayConfig {
  std::string id = "main";
  std::string tooltip;
  Menu menu;
};

}  // namespace postwren::platform::shell
