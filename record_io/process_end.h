// The three ends of the process. Each closes every unit after its report and ends the process;
// the first end entered is the only one that writes.
#pragma once

#include <string_view>

#include "record_io/io_failure.h"

namespace record_io {

// Writes the report of the failure to standard error, closes every unit and exits with the
// condition number.
[[noreturn]] void end_with_report(const IoFailure& failure);

// Closes every unit and exits with status 0, writing nothing.
[[noreturn]] void stop_run();

// Writes the report of a console event, closes every unit and exits with exit_status.
// Runs on the console-event thread.
[[noreturn]] void end_with_event(std::string_view event_text, int exit_status);

}  // namespace record_io
