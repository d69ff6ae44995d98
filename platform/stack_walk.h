// The stack walker and symbolizer: capturing the return addresses of the calling thread, and
// describing each of them, are the platform's (stack_walk_linux.cpp, stack_walk_windows.cpp);
// turning names into the listing's terms is shared (stack_walk.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct CapturedStack {
  // The address at which execution goes on in each active call, innermost first.
  std::vector<std::uintptr_t> return_addresses;
  bool walked = false;  // false when the walk could not be started
};

// The calling thread's stack, without capture_stack itself and the skip_frames callers above it.
[[gnu::noinline]] CapturedStack capture_stack(int skip_frames);

struct FrameDescription {
  std::string image;              // file name of the executable or library, without directory
  std::uintptr_t image_offset = 0;  // the return address relative to the image's load address
  std::string routine;            // unqualified routine name; empty when unknown
  int line = 0;                   // source line of the statement being executed
  std::string source;             // source file name without directory
};

FrameDescription describe_frame(std::uintptr_t return_address);

// Every frame of a captured stack described; none when the walk could not be started.
std::optional<std::vector<FrameDescription>> describe_stack(const CapturedStack& stack);

// "dir/sub/name.cpp" (or with '\') gives "name.cpp".
std::string base_name(std::string_view path);

// "ns::routine(args)" gives "routine".
std::string unqualified_name(std::string name);

}  // namespace platform
