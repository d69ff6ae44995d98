// The console events: the interrupt key, the break key and the closing of the console window.
#pragma once

namespace record_io {

// Blocks the events in the calling thread, which every later thread inherits, and takes them on
// a thread of its own that ends the process with the event's report. Call before any other
// thread starts. A tool that cannot start that thread ends at once with a report.
void start_console_events();

// The console failed because it was closed: ends the process as the closing of the console
// window does. Call outside any operation.
[[noreturn]] void end_with_hang_up();

}  // namespace record_io
