// A start-up failure said in a native dialog, for the user who started the
// app from a menu and sees no standard error.
#pragma once

#include <string>

namespace sorvel {

// Shows `message` in a modal error dialog titled "Sorvel" and returns once the
// user closes it. Main thread, after a successful init_gtk.
void show_startup_failure_dialog(const std::string& message);

}  // namespace sorvel
