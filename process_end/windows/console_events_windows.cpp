// On Windows the console delivers its events to a handler routine, which the system runs on a
// thread of its own: Ctrl+C, Ctrl+Break, and the closing of the console window, after which the
// system ends the process soon, so the report is written first.
#include <windows.h>

#include <cstdlib>

#include "platform/system_calls.h"
#include "process_end/console_events.h"
#include "process_end/finish.h"

namespace process_end {
namespace {

BOOL WINAPI take_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: end_with_event(ConsoleEvent::Interrupt);
    case CTRL_BREAK_EVENT: end_with_event(ConsoleEvent::Break);
    case CTRL_CLOSE_EVENT: end_with_event(ConsoleEvent::Close);
    default: return FALSE;  // logoff and shutdown go to the next handler
  }
}

}  // namespace

void start_console_events() {
  platform::SystemCalls& calls = platform::system_calls();
  calls.prepare_ends();
  if (SetConsoleCtrlHandler(take_event, TRUE)) return;
  end_unstarted(calls.describe(static_cast<int>(GetLastError())).view());
}

void exit_process(Exit exit) { std::_Exit(exit.status); }

}  // namespace process_end
