#include "record_io/ending.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace record_io {
namespace {

using ending_state::kEnding;
using ending_state::state;
constexpr unsigned kInOperation = kEnding - 1;

// Long enough for any operation that is not blocked; short enough that an event always ends
// the process within a second.
constexpr auto kLongestOperation = std::chrono::milliseconds(500);

}  // namespace

std::atomic<unsigned> ending_state::state{0};

void wait_for_the_end() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void enter_ending() {
  if ((state.fetch_or(kEnding) & kEnding) != 0) wait_for_the_end();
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

}  // namespace record_io
