// The text of every report: the system line, the condition line and the stack listing, and the
// report of a tool that cannot start. Pure: composed from what it is given (what ended the run,
// the system's description, the described stack) into storage of its own, taking no memory, so
// that an end can compose whatever memory is left. Writing it and ending the process is the
// finish's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "failures/condition.h"
#include "platform/stack_walk.h"
#include "platform/system_calls.h"

namespace process_end {

// Opens the system line and the condition line of every report.
inline constexpr std::string_view kReportTag = "framelabels";

// Condition line and listing together stay below this many bytes.
inline constexpr std::size_t kReportLimit = 16384;

// What ended the run, as a report names it.
struct ReportSubject {
  failures::Condition condition;
  std::int32_t unit_number;
  // What the template's %s takes: the file as the report shows it (a full path, a console's
  // name, the placeholder of a closed unit), or an event's text.
  std::string_view name;
  platform::SystemError system_error;  // kind None when the system gave none
};

// A whole report: the system line, written by itself, then the rest in one piece.
class ReportText {
 public:
  std::string_view system_line() const { return {system_line_.data(), system_line_size_}; }
  std::string_view rest() const { return {rest_.data(), rest_size_}; }

 private:
  friend void compose_report(const ReportSubject&, std::string_view,
                             const platform::DescribedStack*, std::string_view, ReportText&);
  friend void compose_cannot_start(std::string_view, ReportText&);
  friend void compose_events_lost(std::string_view, ReportText&);

  std::array<char, 512> system_line_{};
  std::size_t system_line_size_ = 0;
  std::array<char, kReportLimit> rest_{};
  std::size_t rest_size_ = 0;
};

// Whether a report shows a system line: the failure carries a system error and the condition's
// row asks for one.
bool shows_system_line(failures::Condition condition, platform::SystemError error);

// The report of subject into text: the system line when the condition's row and the failure ask
// for one (with description, the system's text for the failure), the condition line, and the
// listing of stack, cut below kReportLimit; no listing when stack is nullptr (the lines of a
// failed sync that follow another report). Rows of routines defined in named_source (the frame
// run's source file, without directories) show routine, line and source; all others "Unknown".
void compose_report(const ReportSubject& subject, std::string_view description,
                    const platform::DescribedStack* stack, std::string_view named_source,
                    ReportText& text);

// What a tool that cannot take its console events says, given the system's description of why.
void compose_cannot_start(std::string_view description, ReportText& text);

// What a tool says whose console events can no longer be taken during the run, given the system's
// description of why.
void compose_events_lost(std::string_view description, ReportText& text);

}  // namespace process_end
