// The question an exit asks in the window when records are still not written
// to disk: what is held and why, and whether to keep Sorvel open (the
// default, also Escape and closing the dialog) or quit and lose them.
#pragma once

#include <string>

#include "storage/unwritten_set.hpp"

typedef struct _GtkWindow GtkWindow;

namespace sorvel {

inline constexpr const char* kQuitUnwrittenTitle = "Some changes are not saved to disk";
inline constexpr const char* kKeepOpenLabel = "Keep Sorvel open";
inline constexpr const char* kQuitAndLoseLabel = "Quit and Lose Changes";

// The dialog's secondary text: each record held with what the system said,
// then what staying open and quitting now do.
std::string quit_unwritten_details(const UnwrittenSummary& left);

// Shows the dialog modal over `parent` and waits for the answer: true to quit
// and lose them. Main thread only.
bool ask_quit_unwritten(GtkWindow* parent, const UnwrittenSummary& left);

}  // namespace sorvel
