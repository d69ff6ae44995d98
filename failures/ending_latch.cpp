#include "failures/ending_latch.h"

#include <condition_variable>
#include <mutex>

namespace failures {
namespace {

using ending_state::kEnding;
using ending_state::state;
constexpr unsigned kInOperation = kEnding - 1;

// Only the ends wait here, and only once each: the run's operations never lock it until an end
// has been entered.
std::mutex latch;
std::condition_variable changed;

void announce_change() {
  const std::lock_guard<std::mutex> lock(latch);
  changed.notify_all();
}

}  // namespace

std::atomic<unsigned> ending_state::state{0};
std::atomic<unsigned> ending_state::console_calls{0};

void ending_state::left_while_ending(unsigned state_before) {
  if ((state_before & kInOperation) == 1) announce_change();
}

void park() {
  std::unique_lock<std::mutex> lock(latch);
  for (;;) changed.wait(lock);
}

void enter_ending() {
  if ((state.fetch_or(kEnding) & kEnding) != 0) park();
  announce_change();
}

bool operation_settled(Deadline deadline) {
  std::unique_lock<std::mutex> lock(latch);
  return changed.wait_until(lock, deadline, [] {
    return (state.load() & kInOperation) <= ending_state::console_calls.load();
  });
}

bool ending_entered_by(Deadline deadline) {
  std::unique_lock<std::mutex> lock(latch);
  return changed.wait_until(lock, deadline, [] { return (state.load() & kEnding) != 0; });
}

}  // namespace failures
