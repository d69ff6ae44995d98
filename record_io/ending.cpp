#include "record_io/ending.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace record_io {
namespace {

constexpr unsigned kInOperation = 1;
constexpr unsigned kEnding = 2;

// Long enough for any operation that is not blocked; short enough that an event always ends
// the process within a second.
constexpr auto kLongestOperation = std::chrono::milliseconds(500);

std::atomic<unsigned> state{0};

}  // namespace

void wait_for_the_end() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

OperationScope::OperationScope() {
  if ((state.fetch_or(kInOperation) & kEnding) != 0) {
    state.fetch_and(~kInOperation);
    wait_for_the_end();
  }
}

OperationScope::~OperationScope() {
  if ((state.fetch_and(~kInOperation) & kEnding) != 0) wait_for_the_end();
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
