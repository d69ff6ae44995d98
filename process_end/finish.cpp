#include "process_end/finish.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <array>
#include <new>

#include "failures/ending_latch.h"
#include "platform/stack_walk.h"
#include "platform/system_calls.h"
#include "record_files/append_record.h"
#include "record_files/file_name.h"
#include "record_files/unit_table.h"
#include "failures/timings.h"

namespace process_end {

using failures::Condition;
using failures::deadline_in;
using failures::timings;
using failures::IoFailure;
using failures::NameKind;
using platform::DescribedStack;
using platform::FailureKind;
using platform::Naming;
using platform::ends;
using platform::SystemError;

namespace {

// The one end's report and its stack, in storage reserved with the program: only the first end
// entered composes, and no end takes memory.
ReportText report_text;
ReportText sync_failure_text;
DescribedStack described_stack;

// Writes a report within deadline; false when standard error took nothing in time, so that
// nothing more is written.
bool write_report(const ReportText& report, platform::Deadline deadline) {
  platform::EndCalls& calls = ends();
  if (!report.system_line().empty() && !calls.write_report(report.system_line(), deadline)) {
    return false;
  }
  return calls.write_report(report.rest(), deadline);
}

// The lines that say the deletions' sync failed, a whole report with the listing of this end's
// stack when alone (the stack described already).
void compose_sync_failure(SystemError error, bool alone) {
  const record_files::ShownName folder =
      record_files::full_path_of(record_files::kWorkingDirectory);
  const ReportSubject subject{Condition::WriteError, record_files::kDeletionsUnit, folder.view(),
                              error};
  compose_report(subject, ends().describe(error.code).view(),
                 alone ? &described_stack : nullptr, {}, sync_failure_text);
}

// The sync's failure as one text, for the thread that ends the process when the sync overran.
std::array<char, 512 + kReportLimit> overrun_text;

std::string_view flat(const ReportText& report) {
  const std::string_view system = report.system_line();
  const std::string_view rest = report.rest();
  std::copy(system.begin(), system.end(), overrun_text.begin());
  std::copy(rest.begin(), rest.end(), overrun_text.begin() + system.size());
  return {overrun_text.data(), system.size() + rest.size()};
}

}  // namespace

void finish(const ReportText* report, Exit exit, bool close_units) {
  platform::EndCalls& calls = ends();
  const platform::Deadline deadline = deadline_in(timings().report);
  const bool written = report == nullptr || write_report(*report, deadline);
  // A sync that fails alone is a report of its own, with this end's listing and status 38; after
  // another report, two lines, and that report's status stays.
  const bool alone = report == nullptr && !exit.by_termination_signal;
  Exit failed_exit = exit;
  if (alone) {
    failed_exit.status = static_cast<int>(Condition::WriteError);
    platform::describe_stack(platform::capture_stack(0), Naming::ImagesOnly, described_stack);
  }
  // Should the sync hang, another thread says so in time and ends the process.
  compose_sync_failure(calls.timed_out(), alone);
  calls.bound_end(deadline_in(timings().end_sync), written ? flat(sync_failure_text) : "",
                  failed_exit);
  const SystemError unsynced = record_files::finish_units(close_units);
  calls.unbound_end();
  if (unsynced.kind != FailureKind::None) {
    compose_sync_failure(unsynced, alone);
    if (written) {
      write_report(sync_failure_text, alone ? deadline_in(timings().report) : deadline);
    }
    exit = failed_exit;
  }
#if defined(__SANITIZE_ADDRESS__)
  // The process leaves without the checks that run at exit.
  __lsan_do_leak_check();
#endif
  platform::exit_process(exit);
}

record_files::ShownName shown_name(const IoFailure& failure) {
  if (failure.name_kind == NameKind::InWorkingDirectory) {
    return record_files::full_path_of(failure.name.view());
  }
  return record_files::ShownName(failure.name.view());
}

void end_with_report(const IoFailure& failure, std::string_view named_source) {
  failures::enter_ending();
  platform::describe_stack(failure.stack, Naming::Routines, described_stack);
  const record_files::ShownName name = shown_name(failure);
  const ReportSubject subject{failure.condition, failure.unit_number, name.view(),
                              failure.system_error};
  compose_report(subject, ends().describe(failure.system_error.code).view(),
                 &described_stack, named_source, report_text);
  finish(&report_text, Exit{static_cast<int>(failure.condition)}, true);
}

void end_out_of_memory(std::string_view named_source) {
  failures::enter_ending();
  platform::describe_stack(platform::capture_stack(0), Naming::Routines, described_stack);
  const ReportSubject subject{Condition::NoBufferMemory, 0, record_files::kClosedUnitName, {}};
  compose_report(subject, {}, &described_stack, named_source, report_text);
  finish(&report_text, Exit{static_cast<int>(Condition::NoBufferMemory)}, true);
}

void stop_run(int status) {
  failures::enter_ending();
  finish(nullptr, Exit{status}, true);
}

void end_with_termination() {
  failures::enter_ending();
  const bool settled = failures::operation_settled(deadline_in(timings().operation));
  finish(nullptr, Exit{0, true}, settled);
}

void run_to_its_end(void (*run)(const void* context), const void* context,
                    std::string_view named_source) {
  try {
    run(context);
  } catch (const failures::IoFailure& failure) {
    end_with_report(failure, named_source);
  } catch (const record_files::SceneChanged&) {
    stop_run(record_files::kSceneChangedStatus);
  } catch (const std::bad_alloc&) {
    end_out_of_memory(named_source);
  }
  stop_run();
}

void end_unstarted(std::string_view description) {
  failures::enter_ending();
  compose_cannot_start(description, report_text);
  finish(&report_text, Exit{kCannotStartStatus}, false);
}

}  // namespace process_end
