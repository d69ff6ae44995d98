// The table of the three console events, and the end that each of them makes.
#include "process_end/console_events.h"

#include "failures/ending_latch.h"
#include "process_end/report.h"
#include "process_end/finish.h"
#include "platform/stack_walk.h"

namespace process_end {

using failures::Condition;
using failures::enter_ending_for_event;
using platform::capture_stack;
using platform::describe_stack;

const ConsoleEventRow& event_row(ConsoleEvent event) {
  static constexpr ConsoleEventRow kInterrupt{"control-C", 0};
  static constexpr ConsoleEventRow kBreak{"control-BREAK", 1};
  static constexpr ConsoleEventRow kClose{"window-CLOSE", 2};
  switch (event) {
    case ConsoleEvent::Interrupt: return kInterrupt;
    case ConsoleEvent::Break: return kBreak;
    case ConsoleEvent::Close: return kClose;
  }
  return kClose;  // unreachable: the switch names every event
}

void end_with_event(ConsoleEvent event) {
  const bool settled = enter_ending_for_event();
  const ConsoleEventRow& row = event_row(event);
  // The listing of the event thread's stack, which holds no routine of the frame run.
  write_report_and_end(
      {}, compose_report(condition_line(Condition::ProgramAborting, 0, row.text),
                         describe_stack(capture_stack(0)), {}),
      settled, row.exit_status);
}

}  // namespace process_end
