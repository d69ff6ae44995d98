// The text of every report: the system line, the condition line and the stack listing, and the
// report of a tool that cannot start. Pure: each is composed from its arguments; writing them and
// ending the process is process_end's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failures/io_failure.h"
#include "platform/stack_walk.h"

namespace process_end {

// Opens the system line and the condition line of every report.
inline constexpr std::string_view kReportTag = "framelabels";

// Condition line and listing together stay below this many bytes.
inline constexpr std::size_t kReportLimit = 16384;

// The status of a tool that cannot take its console events; it has touched nothing then.
inline constexpr int kCannotStart = 98;

// "framelabels: " and the system's description of an error, with its line end.
std::string system_line(std::string_view description);

// "framelabels: severe (29): file not found, unit 11, file /d/FRAME0001_TXT.pov", no line end.
// Control characters of the file name are shown as \xHH.
std::string condition_line(failures::Condition condition, std::int32_t unit_number,
                           std::string_view file_name);

std::string listing_header();
std::string listing_row(const platform::FrameDescription& frame, bool named);

// The condition line and its listing, each line ending in LF, cut below kReportLimit. frames is
// none when the walk could not be started. Rows of routines defined in the source file
// named_source (without directories) show routine, line and source; all others "Unknown".
std::string compose_report(std::string_view condition,
                           const std::optional<std::vector<platform::FrameDescription>>& frames,
                           std::string_view named_source);

// What a tool that cannot take its console events says, given the system's description of why.
std::string cannot_start_report(std::string_view description);

}  // namespace process_end
