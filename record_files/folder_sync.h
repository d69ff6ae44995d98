// The folder's sync, which makes the label files' deletions durable, and the records that wait
// for it. This module alone keeps the count of deletions and the range of frames whose records
// wait; the run's own thread changes them, and an end on any thread only reads them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/system_calls.h"

namespace record_files {

// A failed sync of the folder is reported for the label files' unit, whose deletions it makes
// durable, naming the folder.
inline constexpr std::int32_t kDeletionsUnit = 11;
inline constexpr std::string_view kWorkingDirectory = ".";

// A label file deleted by the run. recorded_frame: its frame when its scene keeps a record that
// names it, which goes once the deletion is durable; 0 for none.
void note_deletion(std::int32_t recorded_frame);

// Whether deletions wait and the interval has passed since the run last synced the folder.
bool sync_due();

// In the run: syncs the folder when deletions wait, then removes the records of the frames whose
// deletions it made durable. anchor: a file of the folder that is open, or none; anchor_path: a
// file of the folder to open for it. The failure, if any, which the run raises: no sync of the
// run follows it, and no end's sync removes a record (a sync that works after one that failed
// does not show that the earlier deletions reached the disk).
platform::SystemError sync_deletions_in_run(platform::FileHandle anchor,
                                            const std::string& anchor_path);

// For an end, on any thread: the sync alone, which removes nothing. ok where nothing waits, and
// where it fails again for deletions whose failure the run has raised already.
platform::SystemError sync_deletions_at_end(platform::FileHandle anchor,
                                            const std::string& anchor_path);

// The run raised the failure of its sync: an end that fails again adds no second report.
void note_sync_failure_raised();

// For tests, which run many times in one process: no deletion waits, no sync has failed.
void forget_folder_sync_state();

}  // namespace record_files
