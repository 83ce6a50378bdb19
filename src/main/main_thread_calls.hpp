// Work that other threads hand to the main thread, the one that runs GLib's
// default main context (GTK's main loop), and the wait for it. The work is
// queued as an idle source, so it runs on the main loop even when it is asked
// for before the loop has started: it then waits for the loop.
#pragma once

#include <functional>

namespace sorvel {

// Runs `work` on the main loop and waits until it has run. False, without
// running it, once main-thread calls are closed. Never call it on the main
// thread itself: it would wait for its own loop.
bool run_on_main_thread(std::function<void()> work);

// For the exit path, on the main thread: the loop will not run such work
// again. Calls waiting for it, and later ones, return false at once.
void close_main_thread_calls();

// For an exit that did not end (the user kept Sorvel open), on the main
// thread: later calls run again. Calls answered false at the close stay
// answered: their work is never run.
void reopen_main_thread_calls();

}  // namespace sorvel
