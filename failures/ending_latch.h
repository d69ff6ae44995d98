// The ending latch, where the record and console operations of the run meet the ends of the
// process: an end never interleaves with an operation in progress, and only the first end entered
// ever writes. Every wait is on the latch's own state, with its deadline passed in.
#pragma once

#include <atomic>
#include <chrono>

#include "platform/system_calls.h"

namespace failures {

using platform::Deadline;

inline Deadline deadline_in(std::chrono::milliseconds wait) {
  return std::chrono::steady_clock::now() + wait;
}

namespace ending_state {
// Operations in progress in the low bits, kEnding above them once an end has been entered.
inline constexpr unsigned kEnding = 1U << 16;
extern std::atomic<unsigned> state;
// How many of the operations in progress are held in a console call.
extern std::atomic<unsigned> console_calls;
// An operation left while an end was entered: wakes an end that waits for it.
void left_while_ending(unsigned state_before);
}  // namespace ending_state

// Waits for the end of the process, which another thread makes.
[[noreturn]] void park();

// Held by every record and console operation while it touches a unit or the console. Once an
// end has been entered, an operation that begins or completes parks there until the process
// ends. Always inline, as every record pays for it: a frame of 100 lines takes 5% more
// instructions without (callgrind, bench/README.md).
class OperationScope {
 public:
  [[gnu::always_inline]] OperationScope() {
    if ((ending_state::state.fetch_add(1) & ending_state::kEnding) != 0) leave_and_park();
  }
  [[gnu::always_inline]] ~OperationScope() {
    const unsigned before = ending_state::state.fetch_sub(1);
    if ((before & ending_state::kEnding) != 0) {
      ending_state::left_while_ending(before);
      park();
    }
  }
  OperationScope(const OperationScope&) = delete;
  OperationScope& operator=(const OperationScope&) = delete;

 private:
  [[noreturn, gnu::cold]] static void leave_and_park() {
    ending_state::left_while_ending(ending_state::state.fetch_sub(1));
    park();
  }
};

// Held, inside an operation, around a console call that may wait for the console for good (a
// full pipe that nobody reads): the operation is settled for an end while it is in that call,
// as nothing of a record file is half done there.
class ConsoleWaitScope {
 public:
  ConsoleWaitScope() { ending_state::console_calls.fetch_add(1); }
  ~ConsoleWaitScope() { ending_state::console_calls.fetch_sub(1); }
  ConsoleWaitScope(const ConsoleWaitScope&) = delete;
  ConsoleWaitScope& operator=(const ConsoleWaitScope&) = delete;
};

// Enters the end of the process: the first end to come here goes on, every later one parks.
// Outside any operation.
void enter_ending();

// For an end entered from another thread than the run's: waits until no operation is in
// progress but those held in a console call, or until deadline; whether none is (the units may
// then be closed).
bool operation_settled(Deadline deadline);

// For the run's own thread, outside any operation: waits until an end has been entered by
// another thread, or until deadline; whether one was.
bool ending_entered_by(Deadline deadline);

}  // namespace failures
