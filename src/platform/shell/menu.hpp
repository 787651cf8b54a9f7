// Menus and the tray icon as data. The backend turns them into native menus (which can
// fail); the headless backend keeps them for tests to read.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/types.hpp"

namespace postwren::platform::shell {

class AppHandle;

// The platform's own menu entries; each does its native action when chosen and
// reports no click.
enum class PredefinedAction { About, Services, Hide, Quit, Cut, Copy, Paste, SelectAll };

struct MenuItem {
  enum class Kind { Normal, Submenu, Separator, Predefined };

  Kind kind = Kind::Normal;
  // The id that a click reports (the "menu:click" payload); empty for the other kinds.
  std::string id;
  std::string text;
  // In the shell's notation: modifiers and a key joined by "+", such as "CmdOrCtrl+N"
  // or "CmdOrCtrl+Shift+Z" (CmdOrCtrl is Control on Linux).
  std::optional<std::string> accelerator;
  bool enabled = true;
  PredefinedAction action = PredefinedAction::About;  // Predefined
  std::vector<MenuItem> children;                     // Submenu

  static MenuItem item(std::string id, std::string text, std::optional<std::string> accelerator = std::nullopt) {
    MenuItem m;
    m.id = std::move(id);
    m.text = std::move(text);
    m.accelerator = std::move(accelerator);
    return m;
  }
  static MenuItem submenu(std::string text, std::vector<MenuItem> children) {
    MenuItem m;
    m.kind = Kind::Submenu;
    m.text = std::move(text);
    m.children = std::move(children);
    return m;
  }
  static MenuItem separator() {
    MenuItem m;
    m.kind = Kind::Separator;
    return m;
  }
  static MenuItem predefined(PredefinedAction action, std::string text) {
    MenuItem m;
    m.kind = Kind::Predefined;
    m.action = action;
    m.text = std::move(text);
    return m;
  }
};

struct Menu {
  // The interface language its texts are in (for logs and tests).
  std::string language;
  std::vector<MenuItem> items;
};

// What happens to the tray icon itself (not to its menu).
enum class TrayIconEvent { Click, DoubleClick, Enter, Move, Leave };

struct TrayConfig {
  std::string id = "main";
  std::string tooltip;
  Image icon;
  Menu menu;
  std::function<void(AppHandle&, TrayIconEvent)> on_icon_event;
};

}  // namespace postwren::platform::shell
