/*
 * Puts a start-up error in a modal GTK error box, blocks until the user closes it, then destroys
 * it.
 */
#include "main/startup_failure_dialog.hpp"

#include <gtk/gtk.h>

namespace sorvel {

void show_startup_failure_dialog(const std::string& message) {
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Sorvel");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace sorvel
