// The table of the three console events, and the end that each of them makes.
#include "process_end/console_events.h"

#include "failures/ending_latch.h"
#include "process_end/finish.h"
#include "process_end/report.h"
#include "platform/stack_walk.h"

namespace process_end {

using failures::Condition;

namespace {

// The event's report and the event thread's stack, reserved with the program: the event may come
// when no memory is left.
ReportText event_report;
platform::DescribedStack event_stack;

}  // namespace

ConsoleEventRow event_row(ConsoleEvent event) {
  switch (event) {
    case ConsoleEvent::Interrupt: return {"control-C", 0};
    case ConsoleEvent::Break: return {"control-BREAK", 1};
    case ConsoleEvent::Close: return {"window-CLOSE", 2};
  }
  return {"window-CLOSE", 2};  // events are only made from their names
}

void end_with_event(ConsoleEvent event) {
  failures::enter_ending();
  const bool settled =
      failures::operation_settled(failures::deadline_in(failures::end_timings.operation));
  const ConsoleEventRow row = event_row(event);
  // The listing of the event thread's stack, which holds no routine of the frame run.
  platform::describe_stack(platform::capture_stack(0), platform::Naming::ImagesOnly, event_stack);
  compose_report({Condition::ProgramAborting, 0, row.text, {}}, {}, &event_stack, {},
                 event_report);
  finish(&event_report, Exit{row.exit_status}, settled);
}

}  // namespace process_end
