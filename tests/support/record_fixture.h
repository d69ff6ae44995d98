// The fixture of in-process tests: a scratch directory, the faulty seam over a console of strings
// over the real disk in place, no console binding or unit left over from another test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "faulty_system_calls.h"
#include "console_lines/console.h"
#include "record_files/file_name.h"
#include "failures/ending_latch.h"
#include "failures/timings.h"
#include "failures/io_failure.h"
#include "process_end/finish.h"
#include "record_files/text_unit.h"
#include "record_files/text_unit_state.h"
#include "record_files/unit_table.h"
#include "scratch_dir.h"
#include "string_console.h"

namespace testing_support {

// In-process runs wait for no event: none can come. The deletions are synced at every deletion,
// so that each sync is a call to see.
inline failures::Timings no_end_waits() {
  failures::Timings timings;
  timings.operation = timings.report = timings.event_after_closed_pipe = {};
  timings.deletion_sync = {};
  return timings;
}

class ScopedNoEndWaits {
 public:
  ScopedNoEndWaits() : door_(no_end_waits()) {}

 private:
  failures::TimingsForTests door_;
};

// The deletions synced only once interval has passed (no waits otherwise), for the tests of a
// run longer than a sync's interval.
inline failures::Timings syncs_every(std::chrono::milliseconds interval) {
  failures::Timings timings = no_end_waits();
  timings.deletion_sync = interval;
  return timings;
}

class RecordTest : public ::testing::Test {
 protected:
  RecordTest() : seam_(calls) { console_lines::forget_console_binding(); }
  ~RecordTest() override {
    record_files::disconnect_all_units();
    console_lines::forget_console_binding();
  }

  // The full path of a name in the scratch directory, as the platform writes it.
  std::string path(const std::string& name) const {
    return (std::filesystem::path(scratch.path()) / name).make_preferred().string();
  }

  static record_files::FixedLine name(std::string_view text) {
    record_files::FixedLine line;
    line.assign(text);
    return line;
  }

  ScratchDir scratch;
  // The seams from the top: calls, then the console of strings, then the real disk.
  StringConsoleSystemCalls console_over_disk{platform::platform_system_calls()};
  FaultySystemCalls calls{console_over_disk};
  StringConsole& console = console_over_disk.console;

 private:
  ScopedNoEndWaits no_waits_;
  platform::ScopedSystemCalls seam_;
};

// The failure that operation raises, or none (reported as a test failure).
inline std::optional<failures::IoFailure> failure_of(const std::function<void()>& operation,
                                                      failures::Condition condition) {
  try {
    operation();
  } catch (const failures::IoFailure& failure) {
    return failure;
  }
  ADD_FAILURE() << "no IoFailure raised; expected condition " << static_cast<int>(condition);
  return std::nullopt;
}

// Runs operation, which must raise the failure with these fields.
inline void expect_failure(const std::function<void()>& operation, failures::Condition condition,
                           std::int32_t unit_number, const std::string& file_name,
                           platform::SystemError system_error = {}) {
  const std::optional<failures::IoFailure> failure = failure_of(operation, condition);
  if (!failure) return;
  EXPECT_EQ(static_cast<int>(failure->condition), static_cast<int>(condition));
  EXPECT_EQ(failure->unit_number, unit_number);
  EXPECT_EQ(process_end::shown_name(*failure).view(), file_name);
  EXPECT_EQ(failure->system_error, system_error);
  EXPECT_TRUE(failure->stack.walked);
}

// As expect_failure, for the real system: only the kind of its error is the same everywhere.
inline void expect_failure_kind(const std::function<void()>& operation,
                                failures::Condition condition, std::int32_t unit_number,
                                const std::string& file_name, platform::FailureKind kind) {
  const std::optional<failures::IoFailure> failure = failure_of(operation, condition);
  if (!failure) return;
  EXPECT_EQ(static_cast<int>(failure->condition), static_cast<int>(condition));
  EXPECT_EQ(failure->unit_number, unit_number);
  EXPECT_EQ(process_end::shown_name(*failure).view(), file_name);
  EXPECT_EQ(static_cast<int>(failure->system_error.kind), static_cast<int>(kind));
}

}  // namespace testing_support
