// The ends of the process: the latch that serialises them with the run's operations, the fatal
// report of an IoFailure, the plain stop and the report of a console event.
#include "record_io/process_end.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "record_io/console_events.h"
#include "record_io/ending.h"
#include "record_io/fatal_report.h"
#include "record_io/system_calls.h"
#include "record_io/text_unit.h"

namespace record_io {
namespace {

using ending_state::kEnding;
using ending_state::state;
constexpr unsigned kInOperation = kEnding - 1;

// Long enough for any operation that is not blocked; short enough that an event always ends
// the process within a second.
constexpr auto kLongestOperation = std::chrono::milliseconds(500);

// How long a console whose pipe was closed waits for the event of the interrupt that closed it:
// the system may hand the event over a little after the other programs of a pipeline ended.
constexpr auto kEventGrace = std::chrono::milliseconds(200);

std::atomic<bool> listing_in_progress{false};

// The ends leave by _Exit, which skips the leak check that a sanitized build runs at exit.
[[noreturn]] void exit_process(int status) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
  std::_Exit(status);
}

// Failures of standard error change nothing about the end, and neither does a standard error
// that takes nothing (a full pipe that nobody reads): the write goes on a thread of its own and
// is given up after kLongestOperation; the end of the process takes the thread with it. False
// when it was given up, so that nothing more is written.
bool write_to_standard_error(std::string_view text) {
  static std::string text_to_write;  // the writer's, which may outlive this call
  static std::atomic<bool> written{false};
  text_to_write.assign(text);
  written = false;
  try {
    // The writer never ends by itself: a thread that exits while the process ends has been
    // seen to turn a clean exit into a kill (wine).
    std::thread([] {
      system_calls().write_report(text_to_write);
      written = true;
      wait_for_the_end();
    }).detach();
  } catch (const std::system_error&) {
    system_calls().write_report(text);  // no thread to be had: here, unbounded
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + kLongestOperation;
  while (!written) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// What every end does after its report: the units closed, the deletions on the disk.
void close_everything() {
  disconnect_all_units();
  sync_deletions();
}

// The listing of the stack, or the condition line alone while another listing is produced.
std::string report_of(std::string_view condition, const CapturedStack& stack) {
  if (listing_in_progress.exchange(true)) return std::string(condition) + '\n';
  std::string report;
  if (stack.walked) {
    std::vector<FrameDescription> frames;
    frames.reserve(stack.return_addresses.size());
    for (const std::uintptr_t address : stack.return_addresses) {
      frames.push_back(describe_frame(address));
    }
    report = compose_report(condition, &frames);
  } else {
    report = compose_report(condition, nullptr);
  }
  listing_in_progress = false;
  return report;
}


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

void end_with_report(const IoFailure& failure) {
  enter_ending();
  bool taken = true;
  if (failure.has_system_line()) {
    std::string system_line(kReportTag);
    system_line.append(": ").append(system_calls().describe(failure.system_error.code));
    system_line.append("\n");
    taken = write_to_standard_error(system_line);
  }
  if (taken) {
    write_to_standard_error(report_of(
        condition_line(failure.condition, failure.unit_number, failure.file_name), failure.stack));
  }
  close_everything();
  exit_process(static_cast<int>(failure.condition));
}

void stop_run() {
  enter_ending();
  close_everything();
  exit_process(0);
}

void end_with_event(std::string_view event_text, int exit_status) {
  const bool settled = enter_ending_for_event();
  const CapturedStack stack = capture_stack(0);
  write_to_standard_error(report_of(condition_line(Condition::ProgramAborting, 0, event_text), stack));
  // An operation still blocked in the system holds its unit; the exit closes it.
  if (settled) disconnect_all_units();
  sync_deletions();
  exit_process(exit_status);
}

}  // namespace record_io
