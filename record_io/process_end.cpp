// The ends of the process: the latch that serialises them with the run's operations, the fatal
// report of an IoFailure, the plain stop and the report of a console event.
#include "record_io/process_end.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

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

std::atomic<bool> listing_in_progress{false};

// The ends leave by _Exit, which skips the leak check that a sanitized build runs at exit.
[[noreturn]] void exit_process(int status) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
  std::_Exit(status);
}

// Failures of standard error change nothing about the end.
void write_to_standard_error(std::string_view text) { system_calls().write_report(text); }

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
  if (failure.has_system_line()) {
    std::string system_line(kReportTag);
    system_line.append(": ").append(system_calls().describe(failure.system_error.code));
    system_line.append("\n");
    write_to_standard_error(system_line);
  }
  write_to_standard_error(report_of(
      condition_line(failure.condition, failure.unit_number, failure.file_name), failure.stack));
  disconnect_all_units();
  exit_process(static_cast<int>(failure.condition));
}

void stop_run() {
  enter_ending();
  disconnect_all_units();
  exit_process(0);
}

void end_with_event(std::string_view event_text, int exit_status) {
  const bool settled = enter_ending_for_event();
  const CapturedStack stack = capture_stack(0);
  write_to_standard_error(report_of(condition_line(Condition::ProgramAborting, 0, event_text), stack));
  // An operation still blocked in the system holds its unit; the exit closes it.
  if (settled) disconnect_all_units();
  exit_process(exit_status);
}

}  // namespace record_io
