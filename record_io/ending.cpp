#include "record_io/ending.h"

#include <mutex>

namespace record_io {
namespace {

std::mutex& latch() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

OperationScope::OperationScope() { latch().lock(); }

OperationScope::~OperationScope() { latch().unlock(); }

// Never unlocked: the holder ends the process.
void enter_ending() { latch().lock(); }

}  // namespace record_io
