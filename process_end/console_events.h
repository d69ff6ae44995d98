// The console events: the interrupt key, the break key and the closing of the console window.
// Their texts and statuses are the same everywhere; the platform says which of its signals or
// control codes they are, and on Linux the termination signal too, which ends the process without
// a report.
#pragma once

#include <string_view>

namespace process_end {

enum class ConsoleEvent { Interrupt, Break, Close };

struct ConsoleEventRow {
  std::string_view text;  // what the report's "%s" takes
  int exit_status;
};

ConsoleEventRow event_row(ConsoleEvent event);

// Waits for the operation in progress, writes the event's report, closes every unit and exits
// with the event's status. Runs on the thread that takes the events.
[[noreturn]] void end_with_event(ConsoleEvent event);

// The events can no longer be waited for (the system refuses the wait, code says why): ends the
// process as an event does, with the report of that and status kCannotStartStatus, rather than
// run on without them.
[[noreturn]] void end_without_events(int code);

// Takes what the ends need later, blocks the events in the calling thread, which every later
// thread inherits, and takes them on a thread of its own that ends the process with the event's
// report. An event that was ignored when the tool started stays ignored. Call before any other
// thread starts. A tool that cannot start that thread ends at once with a report.
void start_console_events();

}  // namespace process_end
