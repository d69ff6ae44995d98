// The console events and the end each of them makes. Which signals or console controls they are
// is the platform's: it hands over a portable event from one wait, on a thread that does nothing
// else.
#include "process_end/console_events.h"

#include "failures/ending_latch.h"
#include "platform/stack_walk.h"
#include "platform/system_calls.h"
#include "process_end/finish.h"
#include "process_end/report.h"
#include "failures/timings.h"

namespace process_end {

using failures::Condition;
using platform::Event;

namespace {

// The event's report and the event thread's stack, reserved with the program: the event may come
// when no memory is left.
ReportText event_report;
platform::DescribedStack event_stack;

// The listing of the event thread's stack, which holds no routine of the frame run.
const platform::DescribedStack& this_stack() {
  platform::describe_stack(platform::capture_stack(0), platform::Naming::ImagesOnly, event_stack);
  return event_stack;
}

// The event thread's whole work: every event ends the process.
[[noreturn]] void take_events() {
  const platform::EventWait taken = platform::events().wait_for_event();
  switch (taken.event) {
    case Event::Interrupt: end_with_event(ConsoleEvent::Interrupt);
    case Event::Break: end_with_event(ConsoleEvent::Break);
    case Event::Close: end_with_event(ConsoleEvent::Close);
    case Event::Termination: end_with_termination();
    case Event::WaitFailed: end_without_events(taken.code);
  }
  end_without_events(taken.code);  // events are only made from their names
}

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
      failures::operation_settled(failures::deadline_in(failures::timings().operation));
  const ConsoleEventRow row = event_row(event);
  compose_report({Condition::ProgramAborting, 0, row.text, {}}, {}, &this_stack(), {},
                 event_report);
  finish(&event_report, platform::Exit{row.exit_status}, settled);
}

void end_without_events(int code) {
  failures::enter_ending();
  const bool settled =
      failures::operation_settled(failures::deadline_in(failures::timings().operation));
  compose_events_lost(platform::ends().describe(code).view(), event_report);
  finish(&event_report, platform::Exit{kCannotStartStatus}, settled);
}

void start_console_events() {
  platform::EndCalls& calls = platform::ends();
  calls.prepare_ends();
  const platform::SysResult started = platform::events().start_event_thread(take_events);
  if (!started.ok()) end_unstarted(calls.describe(started.error.code).view());
}

}  // namespace process_end
