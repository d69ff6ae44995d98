// On Linux the interrupt key is SIGINT, the break key SIGQUIT and the closing of the terminal
// SIGHUP. They are taken with sigwait, so the report is written by ordinary code.
#include <pthread.h>
#include <signal.h>

#include <string_view>
#include <thread>

#include "record_io/console_events.h"
#include "record_io/fatal_report.h"

namespace record_io {
namespace {

struct ConsoleEvent {
  int signal_number;
  std::string_view text;
  int exit_status;
};

constexpr ConsoleEvent kEvents[] = {
    {SIGINT, "control-C", 0},
    {SIGQUIT, "control-BREAK", 1},
    {SIGHUP, "window-CLOSE", 2},
};

sigset_t event_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const ConsoleEvent& event : kEvents) sigaddset(&signals, event.signal_number);
  return signals;
}

// Runs on the console-event thread.
[[noreturn]] void take_events(sigset_t signals) {
  for (;;) {
    int taken = 0;
    if (sigwait(&signals, &taken) != 0) continue;
    for (const ConsoleEvent& event : kEvents) {
      if (event.signal_number == taken) end_with_event(event.text, event.exit_status);
    }
  }
}

}  // namespace

void start_console_events() {
  const sigset_t signals = event_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A closed pipe on standard output is a refused write (condition 38), not the end of the process.
  signal(SIGPIPE, SIG_IGN);
  std::thread(take_events, signals).detach();
}

}  // namespace record_io
