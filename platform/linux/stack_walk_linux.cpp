// The stack walker over the toolchain's unwinder, and the symbolizer over its libbacktrace;
// images from the dynamic linker. The walk and the images take no memory; libbacktrace reads the
// debug information the first time a routine is looked up, and where it gets no memory the
// routines stay unknown.
#include <backtrace.h>
#include <cxxabi.h>
#include <dlfcn.h>
#include <unwind.h>

#include <cerrno>
#include <cstdlib>

#include "platform/stack_walk.h"

namespace platform {
namespace {

void ignore_error(void*, const char*, int) {}

// The bounds of the program's own image, from the linker; a static program has no dynamic linker
// to ask for them.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the linker's own name, not one made here
extern "C" const char __executable_start[];
extern "C" const char _end[];

backtrace_state* symbolizer() {
  static backtrace_state* const state = backtrace_create_state(nullptr, 1, ignore_error, nullptr);
  return state;
}

struct Walk {
  CapturedStack* stack;
  int skip;
};

_Unwind_Reason_Code collect(_Unwind_Context* context, void* data) {
  Walk& walk = *static_cast<Walk*>(data);
  const std::uintptr_t address = _Unwind_GetIP(context);
  // The outermost frame has no return address and ends the walk.
  if (address == 0) return _URC_END_OF_STACK;
  if (walk.skip > 0) {
    --walk.skip;
    return _URC_NO_REASON;
  }
  CapturedStack& stack = *walk.stack;
  if (stack.depth == stack.return_addresses.size()) return _URC_END_OF_STACK;
  stack.return_addresses[stack.depth++] = address;
  return _URC_NO_REASON;
}

// Called innermost first for a chain of inlined calls; the last call is the real routine.
int keep_outermost(void* data, std::uintptr_t, const char* file, int line, const char* function) {
  auto& frame = *static_cast<FrameDescription*>(data);
  if (function == nullptr || file == nullptr) return 0;
  int status = -1;
  // The demangler takes memory; without it the symbol stands as it is.
  char* demangled = abi::__cxa_demangle(function, nullptr, nullptr, &status);
  frame.routine = unqualified_name(status == 0 ? demangled : function);
  std::free(demangled);
  frame.line = line;
  frame.source = base_name(file);
  return 0;
}

}  // namespace

CapturedStack capture_stack(int skip_frames) {
  CapturedStack stack;
  // The first frame the unwinder reports is this function's own.
  Walk walk{&stack, skip_frames + 1};
  _Unwind_Backtrace(collect, &walk);
  stack.walked = stack.depth != 0;
  return stack;
}

FrameDescription describe_frame(std::uintptr_t return_address, Naming naming) {
  FrameDescription frame;
  Dl_info image{};
  // The dynamic linker asks for the address as a pointer; it is only looked up, never followed.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (dladdr(reinterpret_cast<void*>(return_address), &image) != 0) {
    if (image.dli_fname != nullptr) frame.image = base_name(image.dli_fname);
    frame.image_offset = return_address - reinterpret_cast<std::uintptr_t>(image.dli_fbase);
  } else if (const auto start = reinterpret_cast<std::uintptr_t>(__executable_start);
             return_address >= start && return_address < reinterpret_cast<std::uintptr_t>(_end)) {
    // Linked statically, where dladdr knows no image: named as the dynamic linker names the
    // program, by the command that started it.
    frame.image = base_name(program_invocation_name);
    frame.image_offset = return_address - start;
  } else {
    frame.image_offset = return_address;
  }
  if (naming == Naming::ImagesOnly) return frame;
  if (backtrace_state* state = symbolizer()) {
    // The call, one byte before the return address.
    backtrace_pcinfo(state, return_address - 1, keep_outermost, ignore_error, &frame);
  }
  return frame;
}

}  // namespace platform
