// The ending latch: which end of the process goes on, and how long an event waits for the
// operation in progress.
#include "failures/ending_latch.h"

#include <chrono>
#include <thread>

#include "process_end/console_events.h"

namespace failures {

using process_end::console_event_pending;

namespace {

using ending_state::kEnding;
using ending_state::state;
constexpr unsigned kInOperation = kEnding - 1;

// How long a console whose pipe was closed waits for the event of the interrupt that closed it:
// the system may hand the event over a little after the other programs of a pipeline ended.
constexpr auto kEventGrace = std::chrono::milliseconds(200);

}  // namespace

std::atomic<unsigned> ending_state::state{0};

void wait_for_the_end() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void enter_ending() {
  if ((state.fetch_or(kEnding) & kEnding) != 0) wait_for_the_end();
}

bool an_event_takes_the_end() {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if ((state.load() & kEnding) != 0) return true;
    const auto waited = std::chrono::steady_clock::now() - start;
    // One delivered and not yet taken is taken within moments; the bound is for safety only.
    if (waited > kEventGrace && (!console_event_pending() || waited > 2 * kEventGrace)) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool enter_ending_for_event() {
  enter_ending();
  const auto deadline = std::chrono::steady_clock::now() + kLongestOperation;
  while ((state.load() & kInOperation) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace failures
