/*
 * Builds the question an exit asks when records are still unwritten, and the modal warning dialog
 * that asks it. quit_unwritten_details turns the summary into bullet lines through item_line,
 * capped at twelve, then adds a count of the rest and what staying or quitting does.
 * ask_quit_unwritten puts that text under the title, adds both buttons with keep-open as default
 * and focus, and blocks until the user answers.
 */
#include "main/quit_unwritten_dialog.hpp"

#include <gtk/gtk.h>

#include <cstddef>

namespace sorvel {
namespace {

// A dialog that lists more would grow past the screen.
constexpr std::size_t kItemsShown = 12;

// Names the record by its file kind (an empty name when it has none), adds the collection it waits
// for, then the cause.
std::string item_line(const UnwrittenItem& item) {
  std::string line = "\u2022 ";
  switch (item.file) {
    case RecordFile::collection:
      line += "the collection \u201c" + item.name.value_or("") + "\u201d";
      break;
    case RecordFile::environment:
      line += "the environment \u201c" + item.name.value_or("") + "\u201d";
      break;
    case RecordFile::history:
      line += "the history";
      break;
    case RecordFile::workspace:
      line += "the open tabs";
      break;
  }
  if (item.waits_for) line += " (it waits for the collection \u201c" + *item.waits_for + "\u201d)";
  return line + ": " + item.cause;
}

}  // namespace

std::string quit_unwritten_details(const UnwrittenSummary& left) {
  std::string text = "Sorvel could not write these to disk:\n";
  for (std::size_t i = 0; i < left.items.size() && i < kItemsShown; ++i) text += item_line(left.items[i]) + "\n";
  // Example: with 15 items, the first 12 are listed, then "and 3 more".
  if (left.items.size() > kItemsShown) text += "\u2022 and " + std::to_string(left.items.size() - kItemsShown) + " more\n";
  text +=
      "\nWhile it stays open, Sorvel keeps trying and writes them as soon as it can. "
      "Quitting now loses these changes.";
  return text;
}

bool ask_quit_unwritten(GtkWindow* parent, const UnwrittenSummary& left) {
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", kQuitUnwrittenTitle);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", quit_unwritten_details(left).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Changes Not Saved");
  gtk_dialog_add_button(GTK_DIALOG(dialog), kQuitAndLoseLabel, GTK_RESPONSE_ACCEPT);
  GtkWidget* keep = gtk_dialog_add_button(GTK_DIALOG(dialog), kKeepOpenLabel, GTK_RESPONSE_CANCEL);
  // Enter, like Escape and the close button, keeps the changes.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  gtk_widget_grab_focus(keep);
  // Escape or closing the dialog gives a response other than accept, so only the quit button
  // returns true.
  const bool quit = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(dialog);
  return quit;
}

}  // namespace sorvel
