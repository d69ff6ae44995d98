// The ends of the process. Every end goes through the one finish, which writes what it is given
// to standard error within a bound, closes the units, makes the deletions durable (a failed sync
// is reported, never silent) and ends the process; the first end entered is the only one that
// writes. An end takes no memory and starts no thread: what it needs was reserved at the start.
#pragma once

#include <string_view>

#include "failures/io_failure.h"
#include "process_end/report.h"
#include "record_files/file_name.h"
#include "failures/timings.h"

namespace process_end {

// The status of a tool that cannot take its console events, before it has touched anything. The
// same number as the condition of no memory for a file buffer, by the condition table's choice.
inline constexpr int kCannotStartStatus = 98;

using platform::Exit;

// The one finish: writes report (when there is one) to standard error, each of its two writes
// given up once standard error has taken nothing for the report's bound; closes every unit unless
// an operation is still blocked (close_units false); syncs the deletions made, within
// timings().end_sync (a sync still at it then is a failed one, reported by another thread, which
// ends the process), reporting a failure (after the end's report its two lines, and the end's status stays; a whole report and
// status 38 for the plain stop; the two lines for the termination signal); and ends the
// process.
[[noreturn]] void finish(const ReportText* report, Exit exit, bool close_units);

// The failure's file as its report names it: a name in the working directory by its full path as
// it is now (a directory renamed during the run shows its new name), anything else as it is.
record_files::ShownName shown_name(const failures::IoFailure& failure);

// For the process entry: writes the report of the failure and exits with its condition number.
// Rows of routines defined in named_source (the frame run's source file, without directories)
// show their names.
[[noreturn]] void end_with_report(const failures::IoFailure& failure,
                                  std::string_view named_source);

// For the process entry: memory that the run could not obtain where no unit asked for it, with
// the report of condition 98 for no unit ("Unknown").
[[noreturn]] void end_out_of_memory(std::string_view named_source);

// For the process entry: the plain stop, which writes nothing and exits with status (0, or a
// status of the run's own that it has said already).
[[noreturn]] void stop_run(int status = 0);

// For the process entries: runs run and makes its end: a raised failure its report, a frame that
// waits for the user's word kSceneChangedStatus (said already), memory that could not be had its
// report, and a return the plain stop. Rows of routines defined in named_source show their names.
[[noreturn]] void run_to_its_end(void (*run)(const void* context), const void* context,
                                 std::string_view named_source);

// For the event thread: the termination signal ends the process as it asks, after the
// operation in progress and the directory's sync, writing nothing.
[[noreturn]] void end_with_termination();

// For a tool that cannot take its console events: the report of that, status kCannotStartStatus.
// Nothing has been touched then.
[[noreturn]] void end_unstarted(std::string_view description);

}  // namespace process_end
