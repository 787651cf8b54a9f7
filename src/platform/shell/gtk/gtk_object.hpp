// Owning handles for the toolkit's reference-counted objects, for the gtk backend's
// own files: a handle holds one reference (or, for a toplevel widget, the widget
// itself) and gives it back when it goes, so no path forgets an unref.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>

namespace postwren::platform::shell::gtk {

// One reference to a `T`, released with `Release`. Takes over a reference the caller
// owns (a "transfer full" return value); move-only.
template <class T, void (*Release)(T*)>
class Owned {
 public:
  Owned() = default;
  explicit Owned(T* adopted) : object_(adopted) {}
  Owned(Owned&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) reset(std::exchange(other.object_, nullptr));
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // Releases the held object, if any, and holds `adopted` instead.
  void reset(T* adopted = nullptr) {
    if (T* old = std::exchange(object_, adopted)) Release(old);
  }

 private:
  T* object_ = nullptr;
};

template <class T>
void release_object(T* object) {
  g_object_unref(object);
}
inline void release_widget(GtkWidget* widget) { gtk_widget_destroy(widget); }
inline void release_text(char* text) { g_free(text); }

// A GObject of any class.
template <class T>
using ObjectRef = Owned<T, release_object<T>>;
// A widget that is destroyed with its handle: a toplevel, or a child the program
// takes out of its parent again (the parent no longer holds it then).
using WidgetRef = Owned<GtkWidget, release_widget>;
using StyleSheetRef = Owned<WebKitUserStyleSheet, webkit_user_style_sheet_unref>;
using UserScriptRef = Owned<WebKitUserScript, webkit_user_script_unref>;
using BytesRef = Owned<GBytes, g_bytes_unref>;
// A string the toolkit allocated for the caller.
using TextRef = Owned<char, release_text>;

}  // namespace postwren::platform::shell::gtk
