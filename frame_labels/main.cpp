// Process entry: takes console events, runs the frame merge once and turns its end into the
// process's end. The command line is ignored.
#include "frame_labels/frame_run.h"
#include "process_end/console_events.h"
#include "process_end/finish.h"
#include "record_files/append_record.h"

int main() {
  process_end::start_console_events();
  // The mode comes through the context, as framelabels-from's does, so that the run's caller
  // keeps no frame of its own and both listings have the same rows.
  static const record_files::RunMode mode;
  process_end::run_to_its_end(
      [](const void* context) {
        frame_labels::frame_merge_run(*static_cast<const record_files::RunMode*>(context));
      },
      &mode, frame_labels::frame_run_source());
}
