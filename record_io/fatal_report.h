// The text of the reports: the condition line and the stack listing that every report carries.
// Pure: writing them and ending the process is process_end's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "record_io/io_failure.h"
#include "record_io/stack_walk.h"

namespace record_io {

// Opens the system line and the condition line of every report.
inline constexpr std::string_view kReportTag = "framelabels";

// Condition line and listing together stay below this many bytes.
inline constexpr std::size_t kReportLimit = 16384;

// "framelabels: severe (29): file not found, unit 11, file /d/FRAME0001_TXT.pov", no line end.
std::string condition_line(Condition condition, std::int32_t unit_number,
                           std::string_view file_name);

// Rows of routines defined in the source file of this name (without directories) show routine,
// line and source; all others "Unknown".
void name_routines_of(std::string_view source_file);

std::string listing_header();
std::string listing_row(const FrameDescription& frame, bool named);

// The condition line and its listing, each line ending in LF, cut below kReportLimit. frames is
// null when the walk could not be started.
std::string compose_report(std::string_view condition, const std::vector<FrameDescription>* frames);

}  // namespace record_io
