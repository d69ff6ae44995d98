// The console events: the interrupt key, the break key and the closing of the console window.
#pragma once

namespace record_io {

// Blocks the events in the calling thread, which every later thread inherits, and takes them on
// a thread of its own that ends the process with the event's report. Call before any other
// thread starts.
void start_console_events();

}  // namespace record_io
