// On Windows the console delivers its events to a handler routine, which the system runs on a
// thread of its own: Ctrl+C, Ctrl+Break, and the closing of the console window, after which the
// system ends the process soon, so the report is written first.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "process_end/console_events.h"
#include "failures/ending_latch.h"
#include "process_end/report.h"
#include "process_end/finish.h"
#include "platform/system_calls.h"

namespace process_end {

using failures::wait_for_the_end;
using platform::system_calls;

namespace {

BOOL WINAPI take_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: end_with_event(ConsoleEvent::Interrupt);
    case CTRL_BREAK_EVENT: end_with_event(ConsoleEvent::Break);
    case CTRL_CLOSE_EVENT: end_with_event(ConsoleEvent::Close);
    default: return FALSE;  // logoff and shutdown go to the next handler
  }
}

DWORD WINAPI close_event(void*) { end_with_event(ConsoleEvent::Close); }

}  // namespace

void start_console_events() {
  if (SetConsoleCtrlHandler(take_event, TRUE)) return;
  end_unstarted(system_calls().describe(static_cast<int>(GetLastError())));
}

// The closing of the console window is an event of its own here, always delivered.
bool close_event_taken() { return true; }

// The system runs the handler on a thread it starts for the event; nothing is pending before.
bool console_event_pending() { return false; }

void end_with_hang_up() {
  // As the system would deliver the closing: from a thread of its own.
  CreateThread(nullptr, 0, close_event, nullptr, 0, nullptr);
  wait_for_the_end();
}

}  // namespace process_end
