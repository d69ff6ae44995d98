// The unit table as the ends of the process see it: every connected unit, and the deletions
// not yet made durable.
#pragma once

#include <cstdint>
#include <string_view>
#include <array>
#include <span>

#include "platform/system_calls.h"
#include "record_files/folder_sync.h"
#include "record_files/text_unit.h"

namespace record_files {

// Syncs the working directory when label files were deleted since it was last synced, so that a
// power cut cannot bring one back for a rerun to append again; the sync's failure, if any.
platform::SystemError sync_deletions();

// For the ends of the process: syncs the deletions, then closes every connected unit, unless
// close_units is false (an operation still blocked in the system holds its unit; the exit closes
// it); the sync's failure, if any.
platform::SystemError finish_units(bool close_units);

// The units connected now, in no particular order; in storage of its own, as the ends take no
// memory.
struct ConnectedUnits {
  std::array<TextUnit*, 8> units{};
  std::size_t count = 0;
  std::span<TextUnit* const> all() const { return {units.data(), count}; }
};
ConnectedUnits connected_units();

// For tests, which reuse the unit table from test to test: closes every connected unit, ignoring
// refusals, frees the memory the units keep between frames, and forgets the deletions and the
// records that wait.
void disconnect_all_units();

}  // namespace record_files
