// The stack walker and symbolizer over the toolchain's libbacktrace; images from the dynamic
// linker.
#include <backtrace.h>
#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/stack_walk.h"

namespace platform {
namespace {

void ignore_error(void*, const char*, int) {}

backtrace_state* walker_state() {
  static backtrace_state* const state = backtrace_create_state(nullptr, 1, ignore_error, nullptr);
  return state;
}

// The walker reports each frame one byte before its return address, inside the call.
// The outermost frame has no return address and ends the walk.
int collect(void* data, std::uintptr_t pc) {
  if (pc + 1 == 0) return 1;
  static_cast<CapturedStack*>(data)->return_addresses.push_back(pc + 1);
  return 0;
}

// A symbol as the toolchain mangles it, as the listing names it.
std::string routine_name(const char* symbol) {
  int status = -1;
  char* demangled = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
  std::string name = status == 0 ? demangled : symbol;
  std::free(demangled);
  return unqualified_name(std::move(name));
}

// Called innermost first for a chain of inlined calls; the last call is the real routine.
int keep_outermost(void* data, std::uintptr_t, const char* file, int line, const char* function) {
  auto& frame = *static_cast<FrameDescription*>(data);
  if (function != nullptr && file != nullptr) {
    frame.routine = routine_name(function);
    frame.line = line;
    frame.source = base_name(file);
  }
  return 0;
}

}  // namespace

CapturedStack capture_stack(int skip_frames) {
  CapturedStack stack;
  backtrace_state* state = walker_state();
  if (state == nullptr) return stack;
  stack.return_addresses.reserve(64);
  backtrace_simple(state, skip_frames + 1, collect, ignore_error, &stack);
  stack.walked = !stack.return_addresses.empty();
  return stack;
}

FrameDescription describe_frame(std::uintptr_t return_address) {
  FrameDescription frame;
  Dl_info image{};
  // The dynamic linker asks for the address as a pointer; it is only looked up, never followed.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (dladdr(reinterpret_cast<void*>(return_address), &image) != 0) {
    if (image.dli_fname != nullptr) frame.image = base_name(image.dli_fname);
    frame.image_offset = return_address - reinterpret_cast<std::uintptr_t>(image.dli_fbase);
  } else {
    frame.image_offset = return_address;
  }
  if (backtrace_state* state = walker_state()) {
    backtrace_pcinfo(state, return_address - 1, keep_outermost, ignore_error, &frame);
  }
  return frame;
}

}  // namespace platform
