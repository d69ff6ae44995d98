// The stack walker and symbolizer: capturing the return addresses of the calling thread, and
// describing them, are the platform's (linux/stack_walk_linux.cpp,
// windows/stack_walk_windows.cpp); turning names into the listing's terms is shared (below). A
// capture and a description take no memory from the heap, so that an end can describe its stack
// whatever memory is left; only the platform's symbolizer may, and where it gets none a frame
// stays without its routine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/short_text.h"

namespace platform {

// Deeper than any stack of this tool, and more rows than a report has room for; a deeper stack
// is cut there.
inline constexpr std::size_t kDeepestStack = 256;

struct CapturedStack {
  // The address at which execution goes on in each active call, innermost first.
  std::array<std::uintptr_t, kDeepestStack> return_addresses{};
  std::size_t depth = 0;
  bool walked = false;  // false when the walk could not be started

  std::span<const std::uintptr_t> addresses() const { return {return_addresses.data(), depth}; }
};

// The calling thread's stack, without capture_stack itself and the skip_frames callers above it.
[[gnu::noinline]] CapturedStack capture_stack(int skip_frames);

// Names are kept to this many bytes: more than any column of the listing shows or compares.
inline constexpr std::size_t kLongestFrameName = 64;
using FrameName = ShortText<kLongestFrameName>;

struct FrameDescription {
  FrameName image;                  // file name of the executable or library, without directory
  std::uintptr_t image_offset = 0;  // the return address relative to the image's load address
  FrameName routine;                // unqualified routine name; empty when unknown
  int line = 0;                     // source line of the statement being executed
  FrameName source;                 // source file name without directory
};

// Whether a description looks up routines, or only the image and offset: a listing in which no
// row can be named needs no symbolizer.
enum class Naming { Routines, ImagesOnly };

struct DescribedStack {
  bool walked = false;
  std::size_t depth = 0;
  std::array<FrameDescription, kDeepestStack> frames{};

  std::span<const FrameDescription> described() const { return {frames.data(), depth}; }
};

// The frame's image and offset, and with Naming::Routines also its routine, source line and
// source file.
FrameDescription describe_frame(std::uintptr_t return_address, Naming naming);

// Every frame of a captured stack described into described.
inline void describe_stack(const CapturedStack& stack, Naming naming, DescribedStack& described) {
  described.walked = stack.walked;
  described.depth = stack.depth;
  for (std::size_t i = 0; i < stack.depth; ++i) {
    described.frames[i] = describe_frame(stack.return_addresses[i], naming);
  }
}

// "dir/sub/name.cpp" (or with '\') gives "name.cpp".
inline std::string_view base_name(std::string_view path) {
  std::size_t start = path.size();
  while (start > 0 && path[start - 1] != '/' && path[start - 1] != '\\') --start;
  return path.substr(start);
}

// "ns::routine(args)" gives "routine".
inline std::string_view unqualified_name(std::string_view name) {
  // The argument list found by a loop rather than find: inlined into the walker by the LTO
  // build, find's memchr draws a false -Wstringop-overread from GCC 12.
  std::size_t open = 0;
  while (open < name.size() && name[open] != '(') ++open;
  name = name.substr(0, open);
  if (const std::size_t colons = name.rfind("::"); colons != std::string_view::npos) {
    name.remove_prefix(colons + 2);
  }
  return name;
}

}  // namespace platform
