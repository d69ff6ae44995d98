// What every platform's seam shares: swapping it for tests, and whole writes over it.
#include "record_io/system_calls.h"

namespace record_io {

ScopedSystemCalls::ScopedSystemCalls(SystemCalls& replacement) : previous_(seam_state::current) {
  seam_state::current = &replacement;
}

ScopedSystemCalls::~ScopedSystemCalls() { seam_state::current = previous_; }

namespace {

// Adds what put took to written; the end of the write when it is complete or has failed.
bool write_ended(const SysResult& put, std::size_t size, std::size_t& written, SysResult& end) {
  if (put.ok()) {
    if (put.value == 0) {
      end = SysResult{static_cast<std::int64_t>(written), {FailureKind::Other, 0}};
      return true;
    }
    written += static_cast<std::size_t>(put.value);
    if (written < size) return false;
    end = SysResult{static_cast<std::int64_t>(written), {}};
    return true;
  }
  if (put.error.kind == FailureKind::Interrupted) return false;
  end = SysResult{static_cast<std::int64_t>(written), put.error};
  return true;
}

}  // namespace

SysResult continue_write(FileHandle file, const void* data, std::size_t size, SysResult first) {
  SystemCalls& calls = system_calls();
  const char* bytes = static_cast<const char*>(data);
  std::size_t written = 0;
  SysResult end;
  for (SysResult put = first; !write_ended(put, size, written, end);) {
    put = calls.write(file, bytes + written, size - written);
  }
  return end;
}

}  // namespace record_io
