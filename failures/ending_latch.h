// Serialises the record operations of the run with the three ends of the process, so that an
// end never interleaves with an operation in progress and only one end ever writes.
#pragma once

#include <atomic>
#include <chrono>

namespace failures {

// Long enough for any operation that is not blocked; short enough that an event always ends
// the process within a second: what an event waits for the operation in progress, and a report
// for standard error to take it.
inline constexpr auto kLongestOperation = std::chrono::milliseconds(500);

namespace ending_state {
// Operations in progress in the low bits, kEnding above them once an end has been entered.
inline constexpr unsigned kEnding = 1U << 16;
extern std::atomic<unsigned> state;
}  // namespace ending_state

// Waits for the end of the process.
[[noreturn]] void wait_for_the_end();

// Held by every record and console operation while it touches a unit or the console. Once an
// end has been entered, an operation that begins or completes waits there for the process to
// end. Inline, as every record pays for it.
class OperationScope {
 public:
  OperationScope() {
    if ((ending_state::state.fetch_add(1) & ending_state::kEnding) != 0) {
      ending_state::state.fetch_sub(1);
      wait_for_the_end();
    }
  }
  ~OperationScope() {
    if ((ending_state::state.fetch_sub(1) & ending_state::kEnding) != 0) wait_for_the_end();
  }
  OperationScope(const OperationScope&) = delete;
  OperationScope& operator=(const OperationScope&) = delete;
};

// Enters the end of the run: the first end to come here goes on, every later one waits until the
// process has ended. For the run's own thread, outside any operation.
void enter_ending();

// After the console's pipe was closed or ended: waits a short while for a console event to enter
// the end, and says whether one did. For the run's own thread, outside any operation.
bool an_event_takes_the_end();

// Enters the end of the run for a console event: as enter_ending, then waits for the operation
// in progress to complete. True when it did, so the units may be closed; false when it is still
// blocked after a while, so that the event ends the process all the same and leaves the units to
// the system.
bool enter_ending_for_event();

}  // namespace failures
