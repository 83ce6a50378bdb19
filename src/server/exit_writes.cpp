/*
 * Turns what is left unwritten after an exit's last write into an exit status: where no one can be
 * asked, the data lock is held and losses go to standard error; else the user is asked about
 * leftovers, and no status comes back when they keep the app open.
 */
#include "server/exit_writes.hpp"

#include <cstdio>

namespace sorvel {

namespace {

// Status only on the path where no one is asked; a user who agreed to lose records still gets 0.
constexpr int kQuitWithUnwritten = 1;

void tell_lost(const UnwrittenSummary& left) {
  const std::string head = left.count == 1 ? "Sorvel quit with 1 change not saved to disk; it is lost:\n"
                                           : "Sorvel quit with " + std::to_string(left.count) +
                                                 " changes not saved to disk; they are lost:\n";
  const std::string text = head + unwritten_lines(left);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::string unwritten_lines(const UnwrittenSummary& summary) {
  std::string out;
  for (const UnwrittenItem& item : summary.items) {
    out += "  ";
    out += item.file == RecordFile::workspace ? std::string("open tabs") : std::string(record_kind_name(item.file));
    if (item.name) out += " \"" + *item.name + "\"";
    if (item.waits_for) out += " (waits for collection \"" + *item.waits_for + "\" to be written first)";
    out += ": " + item.reason + "\n";
  }
  return out;
}

std::optional<int> finish_writes_for_exit(AppState& state, std::chrono::milliseconds lock_limit, ExitAsk ask) {
  const auto& confirm = state.services.confirm_quit_unwritten;
  if (ask == ExitAsk::no_one || !confirm) {
    ExitWrites writes = state.hold_data_lock_for_exit(lock_limit);
    if (writes.left.count == 0) return 0;
    tell_lost(writes.left);
    return kQuitWithUnwritten;
  }
  ExitWrites writes = state.try_writes_for_exit(lock_limit);
  if (writes.left.count == 0) return 0;
  // Keeping the app open: try_writes_for_exit has already let the data lock go, since records were
  // left.
  if (!confirm(writes.left)) return std::nullopt;
  // The user chose to lose them; one more try on the way out all the same.
  ExitWrites last = state.hold_data_lock_for_exit(lock_limit);
  if (last.left.count > 0) tell_lost(last.left);
  return 0;
}

}  // namespace sorvel
