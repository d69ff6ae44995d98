// The log that logging_disk writes and disk_replay reads: records one after the other, each a
// header and, for a write, its bytes. Host byte order: it is read on the machine that wrote it.
#pragma once

#include <cstdint>

namespace disk_log {

enum class Kind : std::uint32_t {
  write = 1,  // length bytes at offset follow the header
  fsync = 2,  // a cache flush of the loop device: every write before it is on the disk
  flush = 3,  // a close of the file: no promise to the disk
};

struct Header {
  std::uint32_t kind;
  std::uint32_t reserved;
  std::uint64_t time_ns;  // CLOCK_REALTIME when served, to be set beside the traced run's calls
  std::uint64_t offset;
  std::uint64_t length;
};

}  // namespace disk_log
