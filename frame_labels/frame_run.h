// The tool's own logic: the frame merge run and the marker search.
#pragma once

#include <cstdint>
#include <string_view>

#include "record_files/append_record.h"
#include "record_files/frame_names.h"
#include "record_files/text_unit.h"

namespace frame_labels {

inline constexpr std::string_view kMarker = record_files::kMarker;

// Walks frames mode.first_frame (from 1 to 9999), the next, ... in the working directory,
// appending each label file's lines after its marker line to the scene file and deleting the
// label file; frames below the first are not looked at. Returns at the first frame without a
// scene file, after the finish message and one console line. The continue goes past frames
// whose label files are gone to the next label file left. Every other end is an IoFailure, or
// record_files::SceneChanged.
void frame_merge_run(const record_files::RunMode& mode = {});

// Positions unit on the first record from where it stands whose 200 columns hold label, or, when
// there is none, at the end of the file after the search failure line and one console line.
// The all-caps name is kept on purpose, as the stack listing shows it; it is no macro.
void LOCLABEL(record_files::TextUnit& unit, std::string_view label);

// The name of this module's source file, without directories: the listing names the routines
// defined there.
std::string_view frame_run_source();

}  // namespace frame_labels
