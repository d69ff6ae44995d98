// Serialises the record operations of the run with the three ends of the process, so that an
// end never interleaves with an operation in progress and only one end ever writes.
#pragma once

namespace record_io {

// Held by every record and console operation while it touches a unit or the console.
class OperationScope {
 public:
  OperationScope();
  ~OperationScope();
  OperationScope(const OperationScope&) = delete;
  OperationScope& operator=(const OperationScope&) = delete;
};

// Takes the latch for good: waits for an operation in progress to complete; a second end waits
// here until the process has ended. Must not be called while holding an OperationScope.
void enter_ending();

}  // namespace record_io
