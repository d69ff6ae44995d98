// On Linux the interrupt key is SIGINT, the break key SIGQUIT and the closing of the terminal
// SIGHUP; SIGTERM, which job managers send, ends the tool without a report. They are taken with
// sigwait on a thread of their own, so the report is written by ordinary code; the same thread
// takes the timer by which the deletions are synced within a second. One that was ignored when
// the tool started (nohup, a background job of a script) stays ignored: it is no event here.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/linux/system_calls_linux.h"
#include "platform/system_calls.h"
#include "process_end/console_events.h"
#include "process_end/finish.h"
#include "record_files/unit_table.h"

namespace process_end {
namespace {

constexpr int kEventSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

// Enough for composing a report and reading the debug information; small, so that the thread
// starts under a tight limit on the address space.
constexpr std::size_t kEventStack = std::size_t{256} * 1024;

// The signals taken, fixed at the start.
sigset_t taken_signals;

bool ignored_at_start(int signal_number) {
  struct sigaction action {};
  return sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

// Runs on the event thread.
[[noreturn]] void* take_events(void*) {
  const sigset_t signals = taken_signals;
  const int directory_sync = platform::directory_sync_signal();
  for (;;) {
    int taken = 0;
    if (sigwait(&signals, &taken) != 0) continue;
    switch (taken) {
      case SIGINT: end_with_event(ConsoleEvent::Interrupt);
      case SIGQUIT: end_with_event(ConsoleEvent::Break);
      case SIGHUP: end_with_event(ConsoleEvent::Close);
      case SIGTERM: end_with_termination();
      default:
        if (taken == directory_sync) record_files::sync_deletions_in_the_background();
        break;
    }
  }
}

}  // namespace

void start_console_events() {
  platform::system_calls().prepare_ends();
  // A blocked signal is kept for sigwait even when it is ignored, so an ignored one is never
  // blocked either.
  sigemptyset(&taken_signals);
  for (const int signal_number : kEventSignals) {
    if (!ignored_at_start(signal_number)) sigaddset(&taken_signals, signal_number);
  }
  sigaddset(&taken_signals, platform::directory_sync_signal());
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
  if (error != 0) end_unstarted(platform::system_calls().describe(error).view());
}

void exit_process(Exit exit) {
  if (exit.by_termination_signal) {
    // Ends as the signal asks, so that whoever sent it sees it did.
    signal(SIGTERM, SIG_DFL);
    sigset_t termination;
    sigemptyset(&termination);
    sigaddset(&termination, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &termination, nullptr);
    raise(SIGTERM);
    std::_Exit(128 + SIGTERM);
  }
  std::_Exit(exit.status);
}

}  // namespace process_end
