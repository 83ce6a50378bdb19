// sorvel-headless: the whole backend without a window, for the page tests.
// It prints "PORT <n>" as its first line and serves until standard input
// closes or SIGTERM/SIGINT arrives. Dialogs and the clipboard are in memory
// and are driven through standard input, one command a line:
//   dialog <path>      the next file dialog answers <path>
//   dialog-cancel      the next file dialog is cancelled
//   clipboard <text>   the clipboard holds <text> (the rest of the line)
//   clipboard-clear    the clipboard holds no text
//   ping <word>        prints "PONG <word>": the commands before it are taken
// Each dialog shown is announced as "DIALOG <json>" on standard output (kind,
// suggested name, filters, and the title when it has one).
// At its exit, records it could not write are named on standard error and
// the status is 1.
// SORVEL_HEADLESS_UPDATE_KEY (64 hex digits) and SORVEL_HEADLESS_UPDATE_TEAM
// replace the build's update key and team, so that tests can install
// packages they signed themselves. SORVEL_HEADLESS_PAGE_SAVE_MS makes the
// page's save before an update's exit take that long (capped by the exit's
// wait), as a window's page with much to save would.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "platform/clipboard.hpp"
#include "platform/dialogs.hpp"
#include "routes/routes.hpp"
#include "routes/update_routes.hpp"
#include "server/exit_writes.hpp"
#include "server/startup.hpp"

namespace {

std::mutex stdout_mutex;

void print_line(const std::string& line) {
  std::lock_guard lock(stdout_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class AnnouncedDialogs final : public sorvel::FileDialogs {
 public:
  explicit AnnouncedDialogs(std::shared_ptr<sorvel::ScriptedFileDialogs> script) : script_(std::move(script)) {}

  std::optional<std::filesystem::path> show(const sorvel::FileDialogRequest& request) override {
    nlohmann::ordered_json shown;
    shown["kind"] = request.kind == sorvel::FileDialogRequest::Kind::open_file ? "open" : "save";
    shown["suggested_name"] = request.suggested_name ? nlohmann::ordered_json(*request.suggested_name) : nullptr;
    shown["filters"] = nlohmann::ordered_json::array();
    for (const auto& filter : request.filters)
      shown["filters"].push_back({{"name", filter.name}, {"extensions", filter.extensions}});
    if (request.title) shown["title"] = *request.title;
    print_line("DIALOG " + shown.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return script_->show(request);
  }

 private:
  std::shared_ptr<sorvel::ScriptedFileDialogs> script_;
};

// Waits for the data lock (bounded) so that no data file is cut mid-write.
// No one can be asked here: what is still not written is named on standard
// error and the status is not 0.
[[noreturn]] void exit_now(const std::shared_ptr<sorvel::AppState>& state) {
  const int status =
      sorvel::finish_writes_for_exit(*state, std::chrono::seconds(5), sorvel::ExitAsk::no_one).value_or(1);
  std::fflush(stdout);
  ::_exit(status);
}

// The build's update key and team replaced by the test's, when it gives them.
void use_update_key_from_environment() {
  const char* hex = std::getenv("SORVEL_HEADLESS_UPDATE_KEY");
  if (!hex) return;
  sorvel::InstallerEnv env = sorvel::product_installer_env();
  env.public_key = sorvel::ed25519_public_key_from_hex(hex);
  if (const char* team = std::getenv("SORVEL_HEADLESS_UPDATE_TEAM")) env.team_id = team;
  env.exit_process = nullptr;  // the route's own exit, as in the product
  sorvel::set_installer_env_for_tests(std::move(env));
}

void run_command(const std::string& line, sorvel::ScriptedFileDialogs& dialogs, sorvel::MemoryClipboard& clipboard) {
  if (line.starts_with("dialog ")) {
    dialogs.push_answer(std::filesystem::path(line.substr(7)));
  } else if (line == "dialog-cancel") {
    dialogs.push_answer(std::nullopt);
  } else if (line.starts_with("clipboard ")) {
    clipboard.write_text(line.substr(10));
  } else if (line == "clipboard-clear") {
    clipboard.clear();
  } else if (line.starts_with("ping ")) {
    print_line("PONG " + line.substr(5));
  } else if (!line.empty()) {
    std::fprintf(stderr, "sorvel-headless: unknown command: %s\n", line.c_str());
  }
}

}  // namespace

int main() {
  // Signals are taken by one waiting thread; every other thread blocks them.
  sigset_t quit_signals;
  sigemptyset(&quit_signals);
  sigaddset(&quit_signals, SIGTERM);
  sigaddset(&quit_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &quit_signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  use_update_key_from_environment();
  auto script = std::make_shared<sorvel::ScriptedFileDialogs>();
  auto clipboard = std::make_shared<sorvel::MemoryClipboard>();
  sorvel::StartupOptions options;
  options.services = {std::make_shared<AnnouncedDialogs>(script), clipboard};
  if (const char* save_ms = std::getenv("SORVEL_HEADLESS_PAGE_SAVE_MS")) {
    const std::chrono::milliseconds takes{std::atol(save_ms)};
    options.services.save_page_before_exit = [takes](std::chrono::milliseconds limit) {
      std::this_thread::sleep_for(std::min(takes, limit));
    };
  }
  options.server.router = sorvel::find_route;

  auto backend = sorvel::start_backend(std::move(options));
  if (!backend) {
    std::fprintf(stderr, "%s\n", backend.error().message.c_str());
    return 1;
  }
  std::shared_ptr<sorvel::AppState> state = backend->state;
  print_line("PORT " + std::to_string(backend->port));

  std::thread([state, quit_signals] {
    int signal_number = 0;
    sigwait(&quit_signals, &signal_number);
    exit_now(state);
  }).detach();

  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    run_command(line, *script, *clipboard);
  }
  exit_now(state);
}
