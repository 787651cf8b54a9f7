#include "platform/shell/gtk/gtk_dialogs.hpp"

#include <gtk/gtk.h>

#include <memory>

#include "platform/shell/gtk/gtk_object.hpp"

namespace postwren::platform::shell::gtk {

namespace {

using FolderDone = std::function<void(std::optional<FilePath>)>;

void on_folder_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<FolderDone> done(static_cast<FolderDone*>(data));
  // The reference pick_folder() took is given back once the dialog has answered.
  ObjectRef<GtkNativeDialog> owned(dialog);
  std::optional<FilePath> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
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

}  // namespace

void show_about(void* parent) {
  GtkWidget* dialog = gtk_about_dialog_new();
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), static_cast<GtkWindow*>(parent));
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void pick_folder(void* parent, FolderDone done) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(nullptr, static_cast<GtkWindow*>(parent),
                                                             GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  g_signal_connect(dialog, "response", G_CALLBACK(on_folder_response), new FolderDone(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace postwren::platform::shell::gtk
