// A small interface over the stack walker and symbolizer, so that either can be replaced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace record_io {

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

}  // namespace record_io
