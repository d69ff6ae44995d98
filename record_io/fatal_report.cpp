/*
 * Builds the text of a fatal report, a condition line followed by a stack listing, and ends the
 * process with a failure's report, an event's report, or silently with status 0. Each end takes
 * the latch first, so that a second end waits instead of writing; it then writes its report, if it
 * has one, and leaves through exit_process. report_of turns captured addresses into frames and
 * hands them to compose_report, where named_source decides which rows show routine and line.
 */
#include "record_io/fatal_report.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <atomic>
#include <cstdlib>

#include "record_io/ending.h"
#include "record_io/system_calls.h"
#include "record_io/text_unit.h"

namespace record_io {
namespace {

constexpr std::string_view kUnknown = "Unknown";
constexpr std::string_view kOverflowLine = "Stack trace buffer overflow; further frames not shown.\n";
constexpr std::string_view kAbnormalEnd = "\nStack trace terminated abnormally.\n";
// Each column is followed by two blanks in a row, so 17 and 10 here must match the widths 19 and
// 12 in listing_header, or titles and values drift apart.
constexpr std::size_t kNameColumns = 17;
constexpr std::size_t kLineColumns = 10;

// Empty until name_routines_of is called, and until then every row reads "Unknown". It has no
// lock, so set it before another thread can compose a report.
std::string named_source;
std::atomic<bool> listing_in_progress{false};

std::string padded(std::string_view text, std::size_t columns) {
  std::string field(text.substr(0, columns));
  field.resize(columns, ' ');
  return field;
}

std::string right_aligned(std::string_view text, std::size_t columns) {
  // Cutting first keeps the subtraction below from wrapping around; "42" in 10 columns becomes
  // eight blanks and the number.
  text = text.substr(0, columns);
  return std::string(columns - text.size(), ' ').append(text);
}

std::string hex8(std::uintptr_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(8, '0');
  // Fills from the right, one hex digit per four bits, so 0x1A2B gives "00001A2B"; bits above the
  // lowest 32 are dropped.
  for (int i = 7; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return text;
}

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

std::string condition_line(Condition condition, std::int32_t unit_number,
                           std::string_view file_name) {
  const ConditionRow& row = condition_row(condition);
  std::string line(kReportTag);
  line.append(": ").append(row.severity).append(" (");
  line.append(std::to_string(static_cast<std::int32_t>(condition))).append("): ");
  const std::string_view message = row.message_template;
  // Only the template is scanned, so a "%d" inside a file name is copied as it stands. An event's
  // template has just "%s", which leaves the unit number unused.
  for (std::size_t at = 0; at < message.size(); ++at) {
    if (message.substr(at, 2) == "%d") {
      line.append(std::to_string(unit_number));
      ++at;
    } else if (message.substr(at, 2) == "%s") {
      line.append(file_name);
      ++at;
    } else {
      line.push_back(message[at]);
    }
  }
  return line;
}

void name_routines_of(std::string_view source_file) { named_source = source_file; }

std::string listing_header() {
  return padded("Image", 19) + padded("PC", 10) + padded("Routine", 19) + padded("Line", 12) +
         padded("Source", 19) + '\n';
}

std::string listing_row(const FrameDescription& frame, bool named) {
  std::string row = padded(frame.image, kNameColumns) + "  " +
                    hex8(frame.image_offset & 0xFFFFFFFFu) + "  ";
  if (named) {
    row += padded(frame.routine, kNameColumns) + "  " +
           right_aligned(std::to_string(frame.line), kLineColumns) + "  " + frame.source;
  } else {
    row += padded(kUnknown, kNameColumns) + "  " + right_aligned(kUnknown, kLineColumns) + "  " +
           std::string(kUnknown);
  }
  return row + '\n';
}

std::string compose_report(std::string_view condition,
                           const std::vector<FrameDescription>* frames) {
  std::string report(condition);
  report.push_back('\n');
  // Null differs from an empty vector: null gives the abnormal-end text without a header, an empty
  // vector the header without rows.
  if (frames == nullptr) return report.append(kAbnormalEnd);
  report.append(listing_header());
  for (const FrameDescription& frame : *frames) {
    const bool named = !named_source.empty() && !frame.routine.empty() &&
                       frame.source == named_source;
    report.append(listing_row(frame, named));
  }
  // With the 55-byte overflow line, room is 16384 - 1 - 55 - 1 = 16327; a line end put behind a
  // row cut in the middle and the overflow line bring the total to at most 16383.
  if (report.size() < kReportLimit) return report;
  // Cut the rows where the space ends, leaving room for the overflow line.
  const std::size_t room = kReportLimit - 1 - kOverflowLine.size() - 1;
  report.resize(room);
  if (report.back() != '\n') report.push_back('\n');
  return report.append(kOverflowLine);
}

void end_with_report(const IoFailure& failure) {
  enter_ending();
  if (failure.has_system_line()) {
    std::string system_line(kReportTag);
    system_line.append(": ").append(system_calls().describe(failure.system_error.code));
    system_line.append("\n");
    write_to_standard_error(system_line);
  }
  // The listing shows the stack stored in the failure when it was raised, since by now the failing
  // operation has been unwound.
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
  // False when an operation was still running after the bounded wait; the report is written all
  // the same, but the units are then left alone.
  const bool settled = enter_ending_for_event();
  const CapturedStack stack = capture_stack(0);
  write_to_standard_error(report_of(condition_line(Condition::ProgramAborting, 0, event_text), stack));
  // An operation still blocked in the system holds its unit; the exit closes it.
  if (settled) disconnect_all_units();
  exit_process(exit_status);
}

}  // namespace record_io
