// What every platform's seam shares: swapping it for tests, and whole writes over it.
#include "platform/system_calls.h"

namespace platform {

// Saves the six process-wide face pointers before redirecting them all to one replacement; the
// destructor puts the saved ones back, so nested swaps must end in reverse order. write_rest looks
// its face up through those pointers on each write, so a replacement sees continued writes too.
ScopedSystemCalls::ScopedSystemCalls(SystemCalls& replacement)
    : files_(seam_state::files),
      folder_(seam_state::folder),
      memory_(seam_state::memory),
      console_(seam_state::console),
      events_(seam_state::events),
      ends_(seam_state::ends) {
  seam_state::files = &replacement;
  seam_state::folder = &replacement;
  seam_state::memory = &replacement;
  seam_state::console = &replacement;
  seam_state::events = &replacement;
  seam_state::ends = &replacement;
}

ScopedSystemCalls::~ScopedSystemCalls() {
  seam_state::files = files_;
  seam_state::folder = folder_;
  seam_state::memory = memory_;
  seam_state::console = console_;
  seam_state::events = events_;
  seam_state::ends = ends_;
}

// With size 10 and a put of 4, the next write offers 6 bytes from offset 4; if that fails, the
// result carries value 4 and the error.
SysResult write_rest(Target target, FileHandle file, const void* data, std::size_t size,
                     SysResult put) {
  const char* bytes = static_cast<const char*>(data);
  std::size_t written = 0;
  const auto write_from_here = [&] {
    return target == Target::File ? files().write(file, bytes + written, size - written)
                                  : console().console_write(file, bytes + written, size - written);
  };
  if (put.error.kind == FailureKind::Interrupted) put = retry_if_interrupted(write_from_here);
  for (;;) {
    const auto taken = static_cast<std::int64_t>(written);
    if (!put.ok()) return SysResult{taken, put.error};
    // Without this exit, a write that keeps taking nothing would loop forever.
    if (put.value == 0) return SysResult{taken, {FailureKind::Other, 0}};
    written += static_cast<std::size_t>(put.value);
    if (written >= size) return SysResult{static_cast<std::int64_t>(written), {}};
    put = retry_if_interrupted(write_from_here);
  }
}

}  // namespace platform
