#include "platform/shell/gtk/gtk_tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "base/log.hpp"
#include "platform/shell/gtk/log_target.hpp"

namespace postwren::platform::shell::gtk {

namespace {

// A StatusNotifier host answers within this time or is taken to be missing.
constexpr guint kHostWaitSeconds = 5;

std::expected<void, ShellError> write_png(const Image& image, const std::filesystem::path& file) {
  if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return std::unexpected(ShellError{"the tray icon image is not RGBA of its size"});
  }
  // The pixbuf only reads the pixels (it is saved and dropped), so the constant data
  // serves as they stand.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(const_cast<guchar*>(image.rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(image.width), static_cast<int>(image.height),
                                               static_cast<int>(image.width * 4), nullptr, nullptr);
  GError* error = nullptr;
  const gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string message = "failed to write the tray icon: " + std::string(error->message);
    g_error_free(error);
    return std::unexpected(ShellError{message});
  }
  return {};
}

// An indicator without the library's fallback for a session without a StatusNotifier
// host. That fallback (an XEmbed status icon, which such sessions seldom have either)
// reads past the end of the icon theme's search path when the indicator has an icon
// folder of its own, as this one has: its host finds the icon there. Without a host
// there is simply no tray icon.
struct HostOnlyIndicator {
  AppIndicator parent;
};
struct HostOnlyIndicatorClass {
  AppIndicatorClass parent_class;
};

G_DEFINE_TYPE(HostOnlyIndicator, host_only_indicator, APP_INDICATOR_TYPE)

void host_only_indicator_class_init(HostOnlyIndicatorClass* klass) {
  auto* indicator = reinterpret_cast<AppIndicatorClass*>(klass);
  indicator->fallback = nullptr;
  indicator->unfallback = nullptr;
}

void host_only_indicator_init(HostOnlyIndicator*) {}

AppIndicator* new_indicator(const std::string& id, const std::string& icon_name,
                            const std::filesystem::path& icon_dir) {
  return APP_INDICATOR(g_object_new(host_only_indicator_get_type(), "id", id.c_str(), "category", "ApplicationStatus",
                                    "icon-name", icon_name.c_str(), "icon-theme-path", icon_dir.c_str(), nullptr));
}

void log_missing_host(AppIndicator* indicator) {
  gboolean connected = FALSE;
  g_object_get(indicator, "connected", &connected, nullptr);
  if (!connected) {
    base::log::warn(kLogTarget, "no StatusNotifier host answered: the tray icon is not shown; the program goes on");
  }
}

}  // namespace

std::expected<std::unique_ptr<NativeTray>, ShellError> NativeTray::create(const TrayConfig& config,
                                                                          const std::filesystem::path& icon_dir,
                                                                          MenuActions actions) {
  std::error_code ec;
  std::filesystem::create_directories(icon_dir, ec);
  if (ec) return std::unexpected(ShellError{"failed to create " + icon_dir.string() + ": " + ec.message()});
  const std::string icon_name = "postwren-tray-" + config.id;
  if (auto written = write_png(config.icon, icon_dir / (icon_name + ".png")); !written) {
    return std::unexpected(written.error());
  }

  std::unique_ptr<NativeTray> tray(new NativeTray());
  tray->actions_ = std::move(actions);
  AppIndicator* indicator = new_indicator("postwren-" + config.id, icon_name, icon_dir);
  if (!indicator) return std::unexpected(ShellError{"failed to create the tray indicator"});
  tray->indicator_ = indicator;
  app_indicator_set_title(indicator, config.tooltip.c_str());
  if (auto set = tray->set_menu(config.menu); !set) return std::unexpected(set.error());
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  g_timeout_add_seconds(
      kHostWaitSeconds,
      [](gpointer data) -> gboolean {
        log_missing_host(APP_INDICATOR(data));
        g_object_unref(data);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(indicator));
  return tray;
}

NativeTray::~NativeTray() {
  if (indicator_) g_object_unref(indicator_);
}

std::expected<void, ShellError> NativeTray::set_menu(const Menu& menu) {
  auto* indicator = static_cast<AppIndicator*>(indicator_);
  GtkWidget* native = static_cast<GtkWidget*>(make_native_menu(false, menu.items, actions_, nullptr));
  gtk_widget_show_all(native);
  app_indicator_set_menu(indicator, GTK_MENU(native));
  GList* entries = gtk_container_get_children(GTK_CONTAINER(native));
  if (entries) app_indicator_set_secondary_activate_target(indicator, GTK_WIDGET(entries->data));
  g_list_free(entries);
  return {};
}

}  // namespace postwren::platform::shell::gtk
