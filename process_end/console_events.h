// The console events: the interrupt key, the break key and the closing of the console window.
// Their texts and statuses are the same everywhere; each platform only maps its own signal or
// control code onto them (console_events_linux.cpp, console_events_windows.cpp).
#pragma once

#include <string_view>

namespace process_end {

enum class ConsoleEvent { Interrupt, Break, Close };

struct ConsoleEventRow {
  std::string_view text;  // what the report's "%s" takes
  int exit_status;
};

const ConsoleEventRow& event_row(ConsoleEvent event);

// Writes the event's report, closes every unit and exits with the event's status. Runs on the
// thread that takes the events.
[[noreturn]] void end_with_event(ConsoleEvent event);

// Blocks the events in the calling thread, which every later thread inherits, and takes them on
// a thread of its own that ends the process with the event's report. Call before any other
// thread starts. A tool that cannot start that thread ends at once with a report.
void start_console_events();

// Whether the closing of the console is taken as an event: not where it was ignored when the
// tool started (nohup), since a signal ignored then stays ignored.
bool close_event_taken();

// The console failed because it was closed: ends the process as the closing of the console
// window does. Call outside any operation, and only when close_event_taken().
[[noreturn]] void end_with_hang_up();

// Whether a console event has been delivered and not yet taken by its handler.
bool console_event_pending();

}  // namespace process_end
