// Process entry: takes console events, runs the frame merge once and turns its end into the
// process's end. The command line is ignored.
#include "frame_labels/frame_run.h"
#include "record_io/console_events.h"
#include "record_io/process_end.h"

int main() {
  record_io::start_console_events();
  try {
    frame_labels::frame_merge_run();
  } catch (const record_io::IoFailure& failure) {
    record_io::end_with_report(failure, frame_labels::frame_run_source());
  }
  record_io::stop_run();
}
