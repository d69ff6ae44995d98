// What a test library preloaded into the built tool may tell it: the timings its test needs (an
// end's bound shortened, say). Never anything else, and nothing without such a library: on Linux
// a symbol that only a test's preloaded library defines; on Windows none at all.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds, each -1 where the test leaves it as it is.
struct TestTimings {
  std::int64_t operation = -1;
  std::int64_t report = -1;
  std::int64_t event_after_closed_pipe = -1;
  std::int64_t end_sync = -1;
  std::int64_t deletion_sync = -1;
};

// What a preloaded test library says; false without one.
bool preloaded_test_timings(TestTimings* timings);

}  // namespace platform
