// The ends of the process: writing the reports they are given, closing the units and exiting.
#include "process_end/finish.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "failures/ending_latch.h"
#include "process_end/report.h"
#include "platform/system_calls.h"
#include "record_files/text_unit.h"

namespace process_end {

using failures::enter_ending;
using failures::IoFailure;
using failures::kLongestOperation;
using failures::wait_for_the_end;
using platform::describe_stack;
using platform::system_calls;
using record_files::disconnect_all_units;
using record_files::sync_deletions;

namespace {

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

}  // namespace

void write_report_and_end(const std::string& system_line, const std::string& report,
                          bool close_units, int status) {
  if (system_line.empty() || write_to_standard_error(system_line)) {
    write_to_standard_error(report);
  }
  // An operation still blocked in the system holds its unit; the exit closes it.
  if (close_units) disconnect_all_units();
  sync_deletions();
  exit_process(status);
}

void end_with_report(const IoFailure& failure, std::string_view named_source) {
  enter_ending();
  const std::string system =
      failure.has_system_line() ? system_line(system_calls().describe(failure.system_error.code))
                                : std::string();
  write_report_and_end(
      system,
      compose_report(condition_line(failure.condition, failure.unit_number, failure.file_name),
                     describe_stack(failure.stack), named_source),
      true, static_cast<int>(failure.condition));
}

void stop_run() {
  enter_ending();
  disconnect_all_units();
  sync_deletions();
  exit_process(0);
}

void end_unstarted(std::string_view description) {
  system_calls().write_report(cannot_start_report(description));
  std::_Exit(kCannotStart);
}

}  // namespace process_end
