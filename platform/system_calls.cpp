// What every platform's seam shares: swapping it for tests, and whole writes over it.
#include "platform/system_calls.h"

namespace platform {

// Swaps nest: each object keeps the seam it replaced, so they must be destroyed in reverse order,
// and replacement must outlive the object.
ScopedSystemCalls::ScopedSystemCalls(SystemCalls& replacement) : previous_(seam_state::current) {
  seam_state::current = &replacement;
}

ScopedSystemCalls::~ScopedSystemCalls() { seam_state::current = previous_; }

SysResult write_rest(FileHandle file, const void* data, std::size_t size, SysResult put) {
  SystemCalls& calls = system_calls();
  const char* bytes = static_cast<const char*>(data);
  std::size_t written = 0;
  const auto write_from_here = [&] { return calls.write(file, bytes + written, size - written); };
  // Nothing is counted yet, so an interrupted first write is repeated from byte 0.
  if (put.error.kind == FailureKind::Interrupted) put = retry_if_interrupted(write_from_here);
  for (;;) {
    const auto taken = static_cast<std::int64_t>(written);
    if (!put.ok()) return SysResult{taken, put.error};
    // Without this exit, a stream that keeps taking nothing would loop forever.
    if (put.value == 0) return SysResult{taken, {FailureKind::Other, 0}};
    // With size 10 and a first write of 4, the next offers 6 bytes from offset 4.
    written += static_cast<std::size_t>(put.value);
    if (written >= size) return SysResult{static_cast<std::int64_t>(written), {}};
    put = retry_if_interrupted(write_from_here);
  }
}

}  // namespace platform
