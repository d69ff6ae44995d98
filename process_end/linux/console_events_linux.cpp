// On Linux the interrupt key is SIGINT, the break key SIGQUIT and the closing of the terminal
// SIGHUP. They are taken with sigwait, so the report is written by ordinary code. One that was
// ignored when the tool started (nohup, a background job of a script) stays ignored: it is no
// event here.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "process_end/console_events.h"
#include "failures/ending_latch.h"
#include "process_end/report.h"
#include "process_end/finish.h"
#include "platform/system_calls.h"

namespace process_end {

using failures::wait_for_the_end;

namespace {

struct SignalEvent {
  int signal_number;
  ConsoleEvent event;
};

constexpr SignalEvent kEvents[] = {
    {SIGINT, ConsoleEvent::Interrupt},
    {SIGQUIT, ConsoleEvent::Break},
    {SIGHUP, ConsoleEvent::Close},
};

// Enough for composing a report and reading the debug information; small, so that the thread
// starts under a tight limit on the address space.
constexpr std::size_t kEventStack = std::size_t{256} * 1024;

// The events taken, fixed at the start.
sigset_t taken_signals;

bool ignored_at_start(int signal_number) {
  struct sigaction action {};
  return sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

// Runs on the console-event thread.
[[noreturn]] void* take_events(void*) {
  const sigset_t signals = taken_signals;
  for (;;) {
    int taken = 0;
    if (sigwait(&signals, &taken) != 0) continue;
    for (const SignalEvent& event : kEvents) {
      if (event.signal_number == taken) end_with_event(event.event);
    }
  }
}

}  // namespace

void start_console_events() {
  // A blocked signal is kept for sigwait even when it is ignored, so an ignored one is never
  // blocked either.
  sigemptyset(&taken_signals);
  for (const SignalEvent& event : kEvents) {
    if (!ignored_at_start(event.signal_number)) sigaddset(&taken_signals, event.signal_number);
  }
  pthread_sigmask(SIG_BLOCK, &taken_signals, nullptr);
  // A closed pipe on standard output and a limit on the file size are refused writes
  // (condition 38), not the end of the process.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kEventStack);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int error = pthread_create(&thread, &attributes, take_events, nullptr);
  pthread_attr_destroy(&attributes);
  if (error != 0) end_unstarted(std::strerror(error));
}

bool close_event_taken() { return sigismember(&taken_signals, SIGHUP) == 1; }

bool console_event_pending() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (const SignalEvent& event : kEvents) {
    if (sigismember(&taken_signals, event.signal_number) == 1 &&
        sigismember(&pending, event.signal_number) == 1) {
      return true;
    }
  }
  return false;
}

void end_with_hang_up() {
  // The event thread reports it, as when the system delivers the hang-up itself.
  kill(getpid(), SIGHUP);
  wait_for_the_end();
}

}  // namespace process_end
