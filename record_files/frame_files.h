// The frames of the working directory as its listing shows them, for framelabels-from: the
// lowest label file left, the next one after a gap, and the records left on scenes whose label
// files are gone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/system_calls.h"
#include "record_files/frame_names.h"

namespace record_files {

// The lowest frame above after whose label file is a regular file of the working directory (a
// link to one counts), or none. A folder that cannot be listed has none, and *listing_failure
// (when given) says why in the system's words; else it is left empty.
std::optional<std::int32_t> lowest_label_frame(LetterCase letter_case, std::int32_t after = 0,
                                               std::string* listing_failure = nullptr);

// Whether frame's scene file is there (as the run's probe finds it).
bool scene_file_exists(std::int32_t frame);

// For the continue, at frame whose scene is there but whose label file is not (merged before,
// by a run from a later frame than the lowest label file): the next frame with a label file,
// said on standard error; none when no label file is left after it, said too.
std::optional<std::int32_t> go_past_merged_frames(std::int32_t frame);

// For the continue, before its first frame: syncs the working directory, and once that worked,
// removes every record of this tool's from the scenes whose label files are gone, which earlier
// runs that ended before their folder's sync left. Nothing is said; a failure leaves the records.
// The number of records removed.
int sweep_records();

// How this platform's names take letter case.
LetterCase platform_letter_case();

}  // namespace record_files
