// What every platform's seam shares: swapping it for tests, and whole writes over it.
#include "record_io/system_calls.h"

namespace record_io {

// Holds only the address of replacement, which must outlive this object; nested swaps must end in
// reverse order, as each puts back the pointer it found.
ScopedSystemCalls::ScopedSystemCalls(SystemCalls& replacement) : previous_(seam_state::current) {
  seam_state::current = &replacement;
}

ScopedSystemCalls::~ScopedSystemCalls() { seam_state::current = previous_; }

SysResult write_all(FileHandle file, const void* data, std::size_t size) {
  SystemCalls& calls = system_calls();
  const char* bytes = static_cast<const char*>(data);
  std::size_t written = 0;
  while (written < size) {
    // After 4 of 10 bytes are taken, the next pass offers 6 from offset 4; if that fails, the
    // result's value is 4.
    const SysResult put =
        retry_if_interrupted([&] { return calls.write(file, bytes + written, size - written); });
    const auto taken = static_cast<std::int64_t>(written);
    if (!put.ok()) return SysResult{taken, put.error};
    // Without this, written would stand still and the loop might never end.
    if (put.value == 0) return SysResult{taken, {FailureKind::Other, 0}};
    written += static_cast<std::size_t>(put.value);
  }
  return SysResult{static_cast<std::int64_t>(written), {}};
}

}  // namespace record_io
