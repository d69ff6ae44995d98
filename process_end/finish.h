// The ends of the process. Each writes what it is given to standard error, closes every unit
// and ends the process; the first end entered is the only one that writes.
#pragma once

#include <string>
#include <string_view>

#include "failures/io_failure.h"

namespace process_end {

// Writes the report of the failure to standard error, closes every unit and exits with the
// condition number. Rows of routines defined in named_source (the frame run's source file,
// without directories) show their names.
[[noreturn]] void end_with_report(const failures::IoFailure& failure,
                                 std::string_view named_source);

// Closes every unit and exits with status 0, writing nothing.
[[noreturn]] void stop_run();

// For an end that holds the ending latch: writes system_line (when there is one) and then
// report to standard error, each given up when standard error takes nothing for
// kLongestOperation; closes every unit unless an operation is still blocked (close_units false),
// syncs the deletions made and exits with status.
[[noreturn]] void write_report_and_end(const std::string& system_line, const std::string& report,
                                       bool close_units, int status);

// For a tool that cannot take its console events: writes the report of that and exits with
// kCannotStart. Nothing has been touched then.
[[noreturn]] void end_unstarted(std::string_view description);

}  // namespace process_end
