// Process entry: takes console events, runs the frame merge once and turns its end into the
// process's end. The command line is ignored.
#include "frame_labels/frame_run.h"
#include "process_end/console_events.h"
#include "process_end/finish.h"

int main() {
  process_end::start_console_events();
  process_end::run_to_its_end([](const void*) { frame_labels::frame_merge_run(); }, nullptr,
                              frame_labels::frame_run_source());
}
