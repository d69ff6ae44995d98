#include "platform/tool_conventions.h"

namespace platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
  // A program started without even its name has no arguments after it either.
  if (argc < 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

bool slash_asks_for_help() { return false; }

bool names_ignore_case() { return false; }

}  // namespace platform

#include "platform/test_door.h"

// Defined by the sync shim that tests preload, and by nothing else: a weak reference, null where
// no such library is loaded (a static program has none).
extern "C" [[gnu::weak]] int framelabels_test_timings(platform::TestTimings* timings);

namespace platform {

bool preloaded_test_timings(TestTimings* timings) {
  return framelabels_test_timings != nullptr && framelabels_test_timings(timings) != 0;
}

}  // namespace platform
