/*
 * Shows the desktop's About panel and its native choosers for folders and files. Both pick
 * functions build a chooser and pass it to one shared helper, which puts the callback on the heap
 * and returns without waiting. The response handler later turns the answer into a path or URL,
 * runs the callback, and frees both callback and dialog.
 */
#include "platform/shell/gtk/gtk_dialogs.hpp"

#include <gtk/gtk.h>

#include <memory>

#include "platform/shell/gtk/gtk_object.hpp"

namespace postwren::platform::shell::gtk {

namespace {

constexpr int kLogoSize = 96;

using ChooserDone = std::function<void(std::optional<FilePath>)>;

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes back the heap copy made in show_chooser(), so it is freed even on cancel. The handler
  // may therefore run only once for each connected chooser.
  std::unique_ptr<ChooserDone> done(static_cast<ChooserDone*>(data));
  // The reference show_chooser() took is given back once the dialog has answered.
  ObjectRef<GtkNativeDialog> owned(dialog);
  std::optional<FilePath> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    // A local path is preferred. A location without one gives null here and is reported by its URI
    // instead; if both are null, the callback gets nothing, as on cancel.
    if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = FilePath{FilePath::Kind::Path, path};
      g_free(path);
    } else if (char* uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog))) {
      chosen = FilePath{FilePath::Kind::Url, uri};
      g_free(uri);
    }
  }
  (*done)(std::move(chosen));
}

void show_chooser(GtkFileChooserNative* dialog, ChooserDone done) {
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), new ChooserDone(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

void show_about(void* parent, const AboutFacts& facts) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, facts.name.c_str());
  gtk_about_dialog_set_version(about, facts.version.c_str());
  gtk_about_dialog_set_comments(about, facts.description.c_str());
  // Without a logo of its own the panel shows the theme's missing-image icon.
  if (const Image& logo = facts.logo; !logo.rgba.empty()) {
    // This pixbuf borrows the bytes of `logo.rgba` without copying, so it must not outlive
    // `facts`. Rows are tightly packed RGBA: a logo 32 pixels wide has a stride of 128 bytes.
    ObjectRef<GdkPixbuf> pixels(gdk_pixbuf_new_from_data(logo.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                         static_cast<int>(logo.width), static_cast<int>(logo.height),
                                                         static_cast<int>(logo.width * 4), nullptr, nullptr));
    // Scaled to the size About panels show a logo at; the panel keeps its own copy.
    ObjectRef<GdkPixbuf> shown(gdk_pixbuf_scale_simple(pixels.get(), kLogoSize, kLogoSize, GDK_INTERP_BILINEAR));
    gtk_about_dialog_set_logo(about, shown.get());
  }
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), static_cast<GtkWindow*>(parent));
  // The signal passes the dialog as its first argument, the one gtk_widget_destroy() takes, so any
  // response closes and destroys the panel.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void pick_folder(void* parent, ChooserDone done) {
  show_chooser(gtk_file_chooser_native_new(nullptr, static_cast<GtkWindow*>(parent),
                                           GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr),
               std::move(done));
}

void pick_file(void* parent, const FileDialog& dialog, ChooserDone done) {
  const bool save = dialog.purpose == FileDialog::Purpose::Save;
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(nullptr, static_cast<GtkWindow*>(parent),
                                  save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    // GTK accepts a suggested name only for a chooser that saves, hence the place inside this
    // branch.
    if (!dialog.suggested_name.empty()) {
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), dialog.suggested_name.c_str());
    }
  }
  show_chooser(chooser, std::move(done));
}

}  // namespace postwren::platform::shell::gtk
